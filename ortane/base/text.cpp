#include "ortane/base/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <utility>

namespace ortane {

namespace {

// ASCII letters only, whatever the C locale says about other bytes.
bool isUpperAscii(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isLowerAscii(char c) {
    return c >= 'a' && c <= 'z';
}
char toLowerAscii(char c) {
    return isUpperAscii(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
char toUpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimWhiteSpace(std::string_view text) {
    constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

// Consumes a run of decimal digits starting at `pos`; returns how many there were.
std::size_t skipDigits(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < text.size() && isDigit(text[pos])) {
        ++pos;
    }
    return pos - start;
}

// [+-] (digits [. [digits]] | . digits) [(e|E) [+-] digits], the whole text.
bool isDecimalNumberText(std::string_view text) {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        ++pos;
    }
    std::size_t digits = skipDigits(text, pos);
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        digits += skipDigits(text, pos);
    }
    if (digits == 0) {
        return false;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            ++pos;
        }
        if (skipDigits(text, pos) == 0) {
            return false;
        }
    }
    return pos == text.size();
}

}  // namespace

std::string lowerCaseAscii(std::string_view text) {
    std::string lowered(text);
    lowerCaseAsciiInPlace(lowered);
    return lowered;
}

bool equalsLowerCased(std::string_view lowered, std::string_view text) {
    if (lowered.size() != text.size()) {
        return false;
    }
    // Names are mostly looked up as they are stored.
    return lowered == text ||
           std::equal(text.begin(), text.end(), lowered.begin(),
                      [](char c, char lower) { return toLowerAscii(c) == lower; });
}

namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// The eight bytes with their ASCII upper-case letters lower-cased. A byte's low seven bits plus
// (0x80 - bound) reach its high bit exactly when they are at least the bound, and never carry
// into the next byte; the case bit is 0x20, two below the high bit.
std::uint64_t lowerCaseEightBytes(std::uint64_t bytes) {
    const std::uint64_t low_bits = bytes & ~kHighBits;
    const std::uint64_t from_a = low_bits + kEveryByte * (0x80 - 'A');
    const std::uint64_t past_z = low_bits + kEveryByte * (0x80 - 'Z' - 1);
    const std::uint64_t upper = from_a & ~past_z & ~bytes & kHighBits;
    return bytes | (upper >> 2);
}

}  // namespace

// Texts lower-cased here are mostly names and hosts of a few dozen bytes: eight at a time.
void lowerCaseAsciiInPlace(std::string& text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, text.data() + i, 8);
        bytes = lowerCaseEightBytes(bytes);
        std::memcpy(text.data() + i, &bytes, 8);
    }
    for (; i < text.size(); ++i) {
        text[i] = toLowerAscii(text[i]);
    }
}

namespace {

// Names whose usual spelling is not the plain capitalisation of their pieces.
constexpr std::pair<std::string_view, std::string_view> kUsualSpellings[] = {
    {"Call-Id", "Call-ID"}, {"Cseq", "CSeq"}, {"Www-Authenticate", "WWW-Authenticate"}};

// The plain capitalisation of one character: pieces start upper-case and "_" joins them as "-".
char capitalisedNameChar(char c, bool at_piece_start) {
    if (c == '-' || c == '_') {
        return '-';
    }
    return at_piece_start ? toUpperAscii(c) : toLowerAscii(c);
}

bool startsPiece(char previous) {
    return previous == '-' || previous == '_';
}

// The usual spellings are no plain capitalisations, and their plain forms are not what headerize
// gives.
bool isUsualSpelling(std::string_view name) {
    return std::ranges::any_of(kUsualSpellings,
                               [&](const auto& spelling) { return name == spelling.second; });
}
bool isPlainFormOfUsualSpelling(std::string_view name) {
    return std::ranges::any_of(kUsualSpellings,
                               [&](const auto& spelling) { return name == spelling.first; });
}

}  // namespace

std::string headerize(std::string_view name) {
    std::string result(name);
    bool at_piece_start = true;
    for (char& c : result) {
        const char written = c;
        c = capitalisedNameChar(written, at_piece_start);
        at_piece_start = startsPiece(written);
    }
    for (const auto& [plain, usual] : kUsualSpellings) {
        if (std::string_view(result) == plain) {
            return std::string(usual);
        }
    }
    return result;
}

bool isHeaderized(std::string_view name) {
    bool at_piece_start = true;
    for (char c : name) {
        if (c == '_' || (at_piece_start ? isLowerAscii(c) : isUpperAscii(c))) {
            return isUsualSpelling(name);
        }
        at_piece_start = c == '-';
    }
    return !isPlainFormOfUsualSpelling(name);
}

std::size_t asciiPrefixLength(std::string_view text) {
    std::size_t i = 0;
    // Eight bytes at a time while no byte of them has its high bit set.
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, text.data() + i, 8);
        if ((eight & 0x8080808080808080) != 0) {
            break;
        }
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
        ++i;
    }
    return i;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        i += asciiPrefixLength(text.substr(i));
        if (i == text.size()) {
            break;
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t codePoint = 0;
        std::uint32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = lead & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (i + extra >= text.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (codePoint < minimum || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

bool isDecimal(std::string_view text) {
    return isDecimalNumberText(trimWhiteSpace(text));
}

bool isDecimal(double number) {
    return !std::isnan(number);
}

}  // namespace ortane
