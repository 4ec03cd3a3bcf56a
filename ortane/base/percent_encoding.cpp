/*
 * Converts between raw bytes and percent escapes. Decoding fails as a whole on a bad escape or bad
 * UTF-8; decodeURIComponent then returns its input, and escapeUser feeds that result to the
 * encoder.
 */
#include "ortane/base/percent_encoding.h"

#include <cctype>

#include "ortane/base/text.h"

namespace ortane {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

bool isAsciiAlnum(char c) {
    // The cast matters because std::isalnum is undefined for negative char values.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::optional<std::string> percentDecodeUtf8(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Two characters must follow: "%41" passes, "%4" fails.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        decoded += static_cast<char>(high * 16 + low);
        // Decoded bytes are not scanned again, so "%2541" gives "%41".
        i += 2;
    }
    // Checked after the loop because one character may span several escapes, as in "%C3%A9".
    if (!isValidUtf8(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

std::string decodeURIComponent(std::string_view text) {
    return percentDecodeUtf8(text).value_or(std::string(text));
}

std::string percentEncode(std::string_view text, std::string_view keep) {
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        if (isAsciiAlnum(c) || keep.find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += kHexUpper[byte >> 4];
            encoded += kHexUpper[byte & 0x0F];
        }
    }
    return encoded;
}

// "a%20b" comes back unchanged, while "50%" cannot be decoded and becomes "50%25".
std::string escapeUser(std::string_view text) {
    // ":", "+", "?" and "/" are encoded and then written back bare, as users carry them.
    return percentEncode(decodeURIComponent(text), "-_.!~*'():+?/");
}

}  // namespace ortane
