// libFuzzer entry: every input is the text of a session description, well formed or not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!ortane::fuzz::parseAsSdp(std::string_view(reinterpret_cast<const char*>(data), size))) {
        std::abort();  // the parser and writer disagree
    }
    return 0;
}
