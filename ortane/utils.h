#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/random_source.h"

namespace ortane {

class Logger;
class URI;

// ASCII letters lower-cased; other bytes unchanged.
std::string lowerCaseAscii(std::string_view text);
void lowerCaseAsciiInPlace(std::string& text);
// Whether `text` lower-cased as above equals `lowered`, without building the lower-cased text.
bool equalsLowerCased(std::string_view lowered, std::string_view text);

// Canonical header name: "call_id" and "CALL-ID" give "Call-ID", "cseq" "CSeq".
std::string headerize(std::string_view name);
// Whether headerize would give `name` unchanged.
bool isHeaderized(std::string_view name);

// The cause text of a failure status code, "SIP Failure Code" for a code without one.
std::string_view sipErrorCause(int statusCode);

// Whether `text` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view text);
// How many bytes `text` starts with below 0x80.
std::size_t asciiPrefixLength(std::string_view text);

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

// The SIP URI a dial target stands for: "user@domain", or a bare user in `domain` (which may
// carry a port and parameters). A telephone number loses its separators. nullopt when there is
// no domain or the result is no valid SIP URI.
std::optional<URI> normalizeTarget(std::string_view target,
                                   std::optional<std::string_view> domain = std::nullopt,
                                   Logger* logger = nullptr);

// A text of `length` lower-case ASCII letters and digits, uniformly drawn.
std::string createRandomToken(RandomSource& random, std::size_t length);
// A From or To tag: a 10-character random token.
std::string newTag(RandomSource& random);
// A random (version 4) UUID in its 36-character form.
std::string newUUID(RandomSource& random);
// Client transaction branches: "z9hG4bK" and a 64-bit random decimal number; the INVITE form
// has seven zeros appended.
std::string newBranch(RandomSource& random);
std::string newInviteBranch(RandomSource& random);

struct Math {
    // Uniform integer from 0 to 2147483646.
    static std::int64_t random(RandomSource& source);
    // Uniform real number in [0, 1).
    static double randomDouble(RandomSource& source);
};

// Whole-text tests of a status code text: "100", "1" and two digits, "2" and two digits.
bool test100(std::string_view statusCode);
bool test1XX(std::string_view statusCode);
bool test2XX(std::string_view statusCode);

// Lower-case hexadecimal digests of the text's bytes.
std::string calculateMD5(std::string_view text);
std::string calculateSHA256(std::string_view text);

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
