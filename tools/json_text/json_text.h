#pragma once

#include <string>
#include <string_view>

namespace ortane::tools {

// `text` as a JSON string, quotes included. Quotes, backslashes and control characters are
// escaped; bytes that do not form UTF-8 become U+FFFD, so that the output is always valid JSON
// whatever a peer sent.
std::string jsonString(std::string_view text);

}  // namespace ortane::tools
