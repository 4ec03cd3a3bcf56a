/*
 * Finds where a hostname or dotted quad ends by walking the text directly, taking the same choices
 * as the grammar's rules, so a change to those rules has to be made here too. The character tests
 * answer false past the end of the text, which keeps the loops within bounds. A match is never
 * empty, so 0 can stand for no match.
 */
#include "ortane/grammar/host_scan.h"

namespace ortane::grammar {

namespace {

bool isAlpha(std::string_view text, std::size_t at) {
    return at < text.size() &&
           ((text[at] >= 'a' && text[at] <= 'z') || (text[at] >= 'A' && text[at] <= 'Z'));
}

bool isDigit(std::string_view text, std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

bool isAlphanum(std::string_view text, std::size_t at) {
    return isAlpha(text, at) || isDigit(text, at);
}

// The end of a label's run of alphanum, "-" and "_" from `at`.
std::size_t labelEnd(std::string_view text, std::size_t at) {
    while (isAlphanum(text, at) || (at < text.size() && (text[at] == '-' || text[at] == '_'))) {
        ++at;
    }
    return at;
}

bool isDot(std::string_view text, std::size_t at) {
    return at < text.size() && text[at] == '.';
}

// The dec-octet alternatives in their order: "25" 0-5, "2" 0-4 DIGIT, "1" 2DIGIT, 1-9 DIGIT,
// DIGIT.
std::size_t decOctetLength(std::string_view text, std::size_t at) {
    const auto digit = [&](std::size_t i, char low, char high) {
        return at + i < text.size() && text[at + i] >= low && text[at + i] <= high;
    };
    if (digit(0, '2', '2') && digit(1, '5', '5') && digit(2, '0', '5')) {
        return 3;
    }
    if (digit(0, '2', '2') && digit(1, '0', '4') && digit(2, '0', '9')) {
        return 3;
    }
    if (digit(0, '1', '1') && digit(1, '0', '9') && digit(2, '0', '9')) {
        return 3;
    }
    // "256" gets here and gives 2, with the 6 left over; "07" does not and gives 1 below.
    if (digit(0, '1', '9') && digit(1, '0', '9')) {
        return 2;
    }
    return digit(0, '0', '9') ? 1 : 0;
}

}  // namespace

std::size_t hostnameEnd(std::string_view text, std::size_t at) {
    while (isAlphanum(text, at)) {
        const std::size_t end = labelEnd(text, at + 1);
        // "a.b." moves on from a to b and stops there, as nothing follows the last dot.
        if (!isDot(text, end) || !isAlphanum(text, end + 1)) {
            break;
        }
        at = end + 1;
    }
    // A last label that begins with a digit fails the whole name, with no return to an earlier
    // label: "a.1" gives 0.
    if (!isAlpha(text, at)) {
        return 0;
    }
    const std::size_t end = labelEnd(text, at + 1);
    return isDot(text, end) ? end + 1 : end;
}

std::size_t ipv4End(std::string_view text, std::size_t at) {
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0 && !isDot(text, at++)) {
            return 0;
        }
        const std::size_t length = decOctetLength(text, at);
        if (length == 0) {
            return 0;
        }
        at += length;
    }
    return at;
}

}  // namespace ortane::grammar
