// libFuzzer entry: every input is a start rule's name, a line end and a value for it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!ortane::fuzz::parseAsHeaderValue(
            std::string_view(reinterpret_cast<const char*>(data), size))) {
        std::abort();  // memo and no memo disagree
    }
    return 0;
}
