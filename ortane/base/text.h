#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ortane {

// ASCII letters lower-cased; other bytes unchanged.
std::string lowerCaseAscii(std::string_view text);
void lowerCaseAsciiInPlace(std::string& text);
// Whether `text` lower-cased as above equals `lowered`, without building the lower-cased text.
bool equalsLowerCased(std::string_view lowered, std::string_view text);

// Canonical header name: "call_id" and "CALL-ID" give "Call-ID", "cseq" "CSeq".
std::string headerize(std::string_view name);
// Whether headerize would give `name` unchanged.
bool isHeaderized(std::string_view name);

// Whether `text` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view text);
// How many bytes `text` starts with below 0x80.
std::size_t asciiPrefixLength(std::string_view text);

// Bytes of the UTF-8 text.
inline std::size_t str_utf8_length(std::string_view text) {
    return text.size();
}

// Whether the value is usable as a number: a real or base-10 integer text, white space around
// it allowed; never NaN.
bool isDecimal(std::string_view text);
bool isDecimal(double number);

template <typename T>
std::vector<T> cloneArray(const std::optional<std::vector<T>>& list) {
    return list ? *list : std::vector<T>{};
}

}  // namespace ortane
