/*
 * Writes text as JSON string content in one pass, taking bytes off the front of the view until it
 * is empty. ASCII bytes go through the escaping rules; higher bytes are copied singly or, if the
 * style asks for it, checked as whole UTF-8 sequences. jsonString adds the quotes around the same
 * routine.
 */
#include "ortane/base/json_string.h"

#include <cstdio>

namespace ortane {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence of two or more bytes at the start of `text`, or 0.
// Overlong forms, surrogates and code points above U+10FFFF are not well formed.
std::size_t multiByteSequenceLength(std::string_view text) {
    // Needs a non-empty text, which the loop in appendJsonStringContent guarantees.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are excluded because they could start only overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte's range narrows here: E0 80 would be overlong, and ED A0 would begin a
        // surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 80 would be overlong, and F4 90 would exceed U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text must be caught before the reads below.
    if (text.size() < length) {
        return 0;
    }
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(static_cast<unsigned char>(text[i]))) {
            return 0;
        }
    }
    return length;
}

void appendUnicodeEscape(std::string& out, unsigned char byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
    out += escape;
}

void appendEscapedAscii(std::string& out, char c, const JsonStringStyle& style) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
        case '"':
        case '\\':
            out += '\\';
            out += c;
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\b':
        case '\f':
            if (style.short_backspace_and_form_feed) {
                out += c == '\b' ? "\\b" : "\\f";
                return;
            }
            // Both bytes are below 0x20, so they get the numeric escape after the switch.
            break;
        default:
            break;
    }
    if (byte < 0x20 || (byte == 0x7F && style.escape_delete)) {
        appendUnicodeEscape(out, byte);
    } else {
        out += c;
    }
}

}  // namespace

void appendJsonStringContent(std::string& out, std::string_view text,
                             const JsonStringStyle& style) {
    while (!text.empty()) {
        if (static_cast<unsigned char>(text[0]) < 0x80) {
            appendEscapedAscii(out, text[0], style);
            text.remove_prefix(1);
            continue;
        }
        if (!style.replace_invalid_utf8) {
            out += text[0];
            text.remove_prefix(1);
            continue;
        }
        const std::size_t length = multiByteSequenceLength(text);
        if (length == 0) {
            out += kReplacementCharacter;
            // Skips one byte, not the presumed sequence, so valid text after it survives: E2 82 41
            // gives two replacement characters, then "A".
            text.remove_prefix(1);
            continue;
        }
        out += text.substr(0, length);
        text.remove_prefix(length);
    }
}

std::string jsonString(std::string_view text, const JsonStringStyle& style) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    appendJsonStringContent(out, text, style);
    out += '"';
    return out;
}

}  // namespace ortane
