/*
 * Checks the escaping of SIP user parts and the strict and lenient forms of percent-decoding.
 */
#include "ortane/base/percent_encoding.h"

#include <gtest/gtest.h>

namespace ortane {
namespace {

// Existing escapes are decoded before encoding, so "a%20b" is not escaped twice and "a%3ab"
// becomes "a:b", as a colon may stand plain. In "100%zz" the percent sign starts no valid escape
// and is itself encoded as %25.
TEST(EscapingTest, EscapeUser) {
    const struct {
        std::string_view user;
        std::string_view expected;
    } cases[] = {
        {"alice smith", "alice%20smith"},
        {"+1(555)", "+1(555)"},
        {"a%20b", "a%20b"},
        {"100%zz", "100%25zz"},
        {"alice@home", "alice%40home"},
        {"a;b=c", "a%3Bb%3Dc"},
        {"a:b/c?d", "a:b/c?d"},
        {"a%3ab", "a:b"},
        {"\xC3\xA9", "%C3%A9"},
        {"\r\n", "%0D%0A"},
        {"\xFF", "%FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeUser(c.user), c.expected) << c.user;
    }
}

// A plus sign stays a plus sign and does not become a space.
TEST(EscapingTest, PercentDecodingFailsOnBadEscapesAndBadUtf8) {
    const struct {
        std::string_view text;
        std::optional<std::string> decoded;
    } cases[] = {
        {"alice%40home", "alice@home"},
        {"%C3%A9", "\xC3\xA9"},
        {"a+b", "a+b"},
        {"", ""},
        {"%FF", std::nullopt},
        {"%C3", std::nullopt},
        {"%E0%80%80", std::nullopt},  // overlong
        {"%ED%A0%80", std::nullopt},  // surrogate
        {"%4", std::nullopt},
        {"%", std::nullopt},
        {"%zz", std::nullopt},
        {"\xC3", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentDecodeUtf8(c.text), c.decoded) << c.text;
        // Where the strict decoder gives nullopt, decodeURIComponent returns its input unchanged.
        EXPECT_EQ(decodeURIComponent(c.text), c.decoded.value_or(std::string(c.text))) << c.text;
    }
}

}  // namespace
}  // namespace ortane
