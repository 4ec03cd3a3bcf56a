/*
 * Covers the low-level text helpers: canonical header names, ASCII lower-casing, UTF-8 validation,
 * number recognition and byte length. Several of them come in pairs that must agree, such as
 * isHeaderized with headerize and equalsLowerCased with lowerCaseAscii. For those pairs one
 * function supplies the expected result for the other, so a change to either has to keep both in
 * step.
 */
#include "ortane/base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ortane {
namespace {

TEST(HeaderizeTest, CanonicalNamesAndWhetherANameIsOne) {
    const struct {
        std::string_view name;
        std::string_view expected;
    } cases[] = {
        {"call-id", "Call-ID"},
        {"CALL_ID", "Call-ID"},
        {"Call-Id", "Call-ID"},
        {"cseq", "CSeq"},
        {"www-authenticate", "WWW-Authenticate"},
        {"WWW_AUTHENTICATE", "WWW-Authenticate"},
        {"proxy-authenticate", "Proxy-Authenticate"},
        {"content-TYPE", "Content-Type"},
        {"via", "Via"},
        {"x-", "X-"},
        {"--a", "--A"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(headerize(c.name), c.expected) << c.name;
        EXPECT_EQ(isHeaderized(c.name), c.name == c.expected) << c.name;
        EXPECT_TRUE(isHeaderized(c.expected)) << c.expected;
    }
}

TEST(HeaderizeTest, IsHeaderizedAgreesWithHeaderizeOnShortNames) {
    // Mixes both letter cases with both separators. All names of one to four characters are tried,
    // 6 + 36 + 216 + 1296 = 1554, besides the special spellings listed below.
    constexpr std::string_view kAlphabet = "aA-_Dx";
    std::vector<std::string> names = {"Call-ID", "Call-Id",          "CSeq",
                                      "Cseq",    "WWW-Authenticate", "Www-Authenticate"};
    // Starts from the empty text so that the first round yields the single characters. Each round
    // extends the names of the round before.
    std::vector<std::string> shorter = {""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string& prefix : shorter) {
            for (char c : kAlphabet) {
                longer.push_back(prefix + c);
            }
        }
        names.insert(names.end(), longer.begin(), longer.end());
        shorter = std::move(longer);
    }
    for (const std::string& name : names) {
        EXPECT_EQ(isHeaderized(name), headerize(name) == name) << name;
    }
}

// Every byte at every place of texts long and short, against the plain per-character rule.
TEST(LowerCaseTest, LowersExactlyTheAsciiUpperCaseLetters) {
    auto plainLower = [](std::string text) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return text;
    };
    // The lengths lie around 8 and just past 16, where code that handles eight bytes at a time
    // would switch between whole blocks and leftover bytes.
    for (std::size_t length : {1, 7, 8, 9, 17}) {
        for (std::size_t place = 0; place < length; ++place) {
            for (int byte = 0; byte < 256; ++byte) {
                // The filler is an upper-case letter, so the neighbours of the tested byte must be
                // lowered correctly whatever that byte is.
                std::string text(length, 'Q');
                text[place] = static_cast<char>(byte);
                EXPECT_EQ(lowerCaseAscii(text), plainLower(text)) << length << " " << byte;
            }
        }
    }
}

// Only the second argument is lowered; the first must already be lower case, so "Tag" does not
// equal "tag". "[" and "{" differ in the same single bit as a letter's two cases, and must still
// count as different.
TEST(LowerCaseTest, EqualsLowerCasedMatchesComparingTheLoweredText) {
    const struct {
        std::string_view lowered;
        std::string_view text;
    } cases[] = {
        {"tag", "tag"}, {"tag", "TAG"}, {"tag", "tAg"}, {"tag", "tags"},
        {"tag", "ta"},  {"tag", "tbg"}, {"Tag", "tag"}, {"", ""},
        {"", "a"},      {"lr", "LR"},   {"a-1", "A-1"}, {"[", "{"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equalsLowerCased(c.lowered, c.text), lowerCaseAscii(c.text) == c.lowered)
            << c.lowered << " " << c.text;
    }
}

// F4 8F BF BF encodes U+10FFFF, the highest code point. The other rejected rows are a stray
// continuation byte, a sequence cut short and a five-byte form.
TEST(EscapingTest, Utf8Validation) {
    const struct {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"abc", true},
        {"\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xC0\xAF", false},          // overlong
        {"\x80", false},
        {"\xE2\x82", false},
        {"\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.text), c.valid);
    }
}

// Surrounding spaces are allowed, but the rest must be a complete decimal number: "1e" lacks its
// exponent digits. "0x10", "inf" and "NaN" are refused, although strtod would accept them.
TEST(NumbersTest, IsDecimalAndUtf8Length) {
    const struct {
        std::string_view text;
        bool decimal;
    } cases[] = {
        {"12", true},    {" 12 ", true}, {"1.5", true},    {"-3", true},     {"+3", true},
        {".5", true},    {"5.", true},   {"1e3", true},    {"", false},      {"abc", false},
        {"NaN", false},  {"1e", false},  {"1.2.3", false}, {"12abc", false}, {".", false},
        {"0x10", false}, {"inf", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isDecimal(c.text), c.decimal) << c.text;
    }
    EXPECT_TRUE(isDecimal(7));
    EXPECT_FALSE(isDecimal(std::numeric_limits<double>::quiet_NaN()));

    EXPECT_EQ(str_utf8_length("abc"), 3u);
    // The length counts bytes, not characters: two for the accented letter and three for "abc".
    // The literal is split so that "abc" is not read as part of the hex escape.
    EXPECT_EQ(str_utf8_length("\xC3\xA9"
                              "abc"),
              5u);
}

}  // namespace
}  // namespace ortane
