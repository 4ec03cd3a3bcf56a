#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ortane {

// Decodes every "%" and two hex digits into a byte; nullopt when an escape is invalid or the
// resulting bytes are not valid UTF-8. "+" stays "+".
std::optional<std::string> percentDecodeUtf8(std::string_view text);

// As percentDecodeUtf8, but gives the text back unchanged where that fails.
std::string decodeURIComponent(std::string_view text);

// Every byte outside the ASCII letters, digits and `keep` becomes "%" and two upper-case hex
// digits.
std::string percentEncode(std::string_view text, std::string_view keep);

// The user part as written in a URI: decoded first so that escapes are not doubled, then
// encoded, leaving ":", "+", "?" and "/" bare.
std::string escapeUser(std::string_view text);

}  // namespace ortane
