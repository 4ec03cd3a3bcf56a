#pragma once

#include <string>
#include <string_view>

namespace ortane {

// Lower-case hexadecimal digests of the text's bytes.
std::string calculateMD5(std::string_view text);
std::string calculateSHA256(std::string_view text);

}  // namespace ortane
