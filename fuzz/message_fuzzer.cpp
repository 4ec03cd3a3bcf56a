// libFuzzer entry: every input is one received SIP message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ortane::fuzz::parseAsMessage(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
