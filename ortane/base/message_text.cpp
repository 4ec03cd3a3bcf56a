/*
 * Trims, measures and reads pieces of message text without changing the input. The functions
 * returning views point into the caller's text, which must therefore outlive them. The header line
 * functions work as a pair: isHeaderLineOf tests the name, and headerLineValue then takes what
 * follows the colon without looking at the name.
 */
#include "ortane/base/message_text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ortane/base/text.h"

namespace ortane {

namespace {

// A fixed list, so the result does not vary with the locale as std::isspace would.
bool isAsciiWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The non-ASCII space characters of Unicode, as UTF-8.
constexpr std::array<std::string_view, 19> kUnicodeSpaces = {
    "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
    "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF",
};

}  // namespace

std::string_view trimWhiteSpace(std::string_view text) {
    while (!text.empty() && isAsciiWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isAsciiWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view trimLinearWhiteSpace(std::string_view text) {
    constexpr std::string_view kLinearWhiteSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kLinearWhiteSpace);
    // An all-blank text must leave here, because substr throws when its start is npos.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kLinearWhiteSpace) - first + 1);
}

std::size_t leadingWhiteSpaceLength(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    // Measures one character, not a run, so skipping several takes repeated calls.
    if (isAsciiWhiteSpace(text.front())) {
        return 1;
    }
    for (std::string_view space : kUnicodeSpaces) {
        if (text.starts_with(space)) {
            return space.size();
        }
    }
    return 0;
}

std::optional<std::int64_t> leadingInteger(std::string_view text) {
    std::string_view rest = trimWhiteSpace(text);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // A second sign or a lone one ends up here: "+-5" and "-" give none.
    if (rest.empty() || rest.front() < '0' || rest.front() > '9') {
        return std::nullopt;
    }
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    // Stops at the first non-digit, so "42abc" gives 42.
    for (char c : rest) {
        if (c < '0' || c > '9') {
            break;
        }
        const int digit = c - '0';
        // The limit is tested before multiplying, since signed overflow is undefined. With
        // 922337203685477580 so far, digit 7 still fits and gives kMax exactly, while 8 lowers the
        // limit by one and saturates. Once at kMax, further digits leave it there.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

bool isHeaderLineOf(std::string_view line, std::string_view name) {
    std::string_view rest = line;
    while (!rest.empty() && isAsciiWhiteSpace(rest.front())) {
        rest.remove_prefix(1);
    }
    if (rest.size() < name.size() ||
        lowerCaseAscii(rest.substr(0, name.size())) != lowerCaseAscii(name)) {
        return false;
    }
    rest.remove_prefix(name.size());
    while (!rest.empty() && isAsciiWhiteSpace(rest.front())) {
        rest.remove_prefix(1);
    }
    // Requiring the colon rejects longer names: "Contact-Id: 1" is not a line of "Contact".
    return !rest.empty() && rest.front() == ':';
}

std::string_view headerLineValue(std::string_view line) {
    // The first colon splits, so "To: sip:a" gives "sip:a". A line without a colon gives an empty
    // view, just as an empty value does.
    const std::size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view{}
                                           : trimWhiteSpace(line.substr(colon + 1));
}

// Looks at every byte without stopping early: texts are short and nearly always ASCII, so one
// test at the end costs less than a test per word.
bool isAscii(std::string_view text) {
    std::uint64_t high_bits = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t eight = 0;
        // Copying avoids a misaligned read, and byte order does not matter to the test.
        std::memcpy(&eight, text.data() + i, 8);
        high_bits |= eight;
    }
    for (; i < text.size(); ++i) {
        high_bits |= static_cast<unsigned char>(text[i]);
    }
    // The mask picks the top bit of each byte; leftover bytes were merged into the lowest one.
    // Empty text counts as ASCII.
    return (high_bits & 0x8080808080808080) == 0;
}

}  // namespace ortane
