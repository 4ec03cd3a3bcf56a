#include "ortane/utils.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <set>
#include <vector>

#include "ortane/uri.h"
#include "support/fake_random_source.h"

namespace ortane {
namespace {

using testing::FakeRandomSource;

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
    constexpr std::string_view kAlphabet = "aA-_Dx";
    std::vector<std::string> names = {"Call-ID", "Call-Id",          "CSeq",
                                      "Cseq",    "WWW-Authenticate", "Www-Authenticate"};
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
    for (std::size_t length : {1, 7, 8, 9, 17}) {
        for (std::size_t place = 0; place < length; ++place) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string text(length, 'Q');
                text[place] = static_cast<char>(byte);
                EXPECT_EQ(lowerCaseAscii(text), plainLower(text)) << length << " " << byte;
            }
        }
    }
}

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
        EXPECT_EQ(decodeURIComponent(c.text), c.decoded.value_or(std::string(c.text))) << c.text;
    }
}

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

TEST(RandomTokensTest, TokensHaveTheirLengthAndAlphabet) {
    FakeRandomSource fake;
    SecureRandomSource secure;
    const std::regex token("[a-z0-9]*");
    for (RandomSource* source :
         {static_cast<RandomSource*>(&fake), static_cast<RandomSource*>(&secure)}) {
        for (std::size_t length : {0u, 1u, 15u, 64u}) {
            const std::string text = createRandomToken(*source, length);
            EXPECT_EQ(text.size(), length);
            EXPECT_TRUE(std::regex_match(text, token)) << text;
        }
        EXPECT_TRUE(std::regex_match(newTag(*source), std::regex("[a-z0-9]{10}")));
        EXPECT_TRUE(std::regex_match(
            newUUID(*source),
            std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    }
}

TEST(RandomTokensTest, TokensUseTheWholeAlphabet) {
    FakeRandomSource fake(7);
    const std::string text = createRandomToken(fake, 2000);
    EXPECT_EQ(std::set<char>(text.begin(), text.end()).size(), 36u);
}

TEST(RandomTokensTest, UuidKeepsRandomBitsAndSetsVersionAndVariant) {
    FakeRandomSource allOnes;
    allOnes.queueBytes(std::vector<std::uint8_t>(16, 0xFF));
    EXPECT_EQ(newUUID(allOnes), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    FakeRandomSource allZeros;
    allZeros.queueBytes(std::vector<std::uint8_t>(16, 0x00));
    EXPECT_EQ(newUUID(allZeros), "00000000-0000-4000-8000-000000000000");
}

TEST(RandomTokensTest, BranchesCarryA64BitNumber) {
    FakeRandomSource random;
    random.queueUint64(std::numeric_limits<std::uint64_t>::max());
    random.queueUint64(42);
    EXPECT_EQ(newBranch(random), "z9hG4bK18446744073709551615");
    EXPECT_EQ(newInviteBranch(random), "z9hG4bK420000000");
}

TEST(RandomNumbersTest, RangesAndRejectionOfTheUnevenTop) {
    FakeRandomSource random;
    // The largest values would favour low remainders; they are drawn again.
    random.queueUint64(std::numeric_limits<std::uint64_t>::max());
    random.queueUint64(2147483646);
    EXPECT_EQ(Math::random(random), 2147483646);
    random.queueUint64(2147483647);
    EXPECT_EQ(Math::random(random), 0);

    random.queueUint64(std::numeric_limits<std::uint64_t>::max());
    const double top = Math::randomDouble(random);
    EXPECT_LT(top, 1.0);
    EXPECT_GT(top, 0.999);
    random.queueUint64(0);
    EXPECT_EQ(Math::randomDouble(random), 0.0);

    SecureRandomSource secure;
    for (int i = 0; i < 100; ++i) {
        const auto n = Math::random(secure);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 2147483646);
    }
}

TEST(StatusCodeTest, PatternTests) {
    const struct {
        std::string_view text;
        bool is100, is1xx, is2xx;
    } cases[] = {
        {"100", true, true, false},    {"101", false, true, false},  {"180", false, true, false},
        {"1800", false, false, false}, {"200", false, false, true},  {"299", false, false, true},
        {"20", false, false, false},   {"2x0", false, false, false}, {" 200", false, false, false},
        {"300", false, false, false},  {"", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test100(c.text), c.is100) << c.text;
        EXPECT_EQ(test1XX(c.text), c.is1xx) << c.text;
        EXPECT_EQ(test2XX(c.text), c.is2xx) << c.text;
    }
}

TEST(DigestTest, KnownVectors) {
    const struct {
        std::string_view text;
        std::string_view md5;
        std::string_view sha256;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0",
         "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calculateMD5(c.text), c.md5) << c.text;
        EXPECT_EQ(calculateSHA256(c.text), c.sha256) << c.text;
    }
}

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
    EXPECT_EQ(str_utf8_length("\xC3\xA9"
                              "abc"),
              5u);
}

TEST(NormalizeTargetTest, DialTargets) {
    const struct {
        std::string_view target;
        std::optional<std::string_view> domain;
        std::optional<std::string_view> uri;
    } cases[] = {
        {"555-123-4567", "pbx", "sip:5551234567@pbx"},
        {"(555) 123-4567", "pbx", "sip:(555)%20123-4567@pbx"},
        {"tel:+1.555.123.4567", "pbx", "sip:+15551234567@pbx"},
        {"SIP:bob", "pbx:5060;transport=ws", "sip:bob@pbx:5060;transport=ws"},
        {"sips:bob@other", "pbx", "sip:bob@other"},
        {"alice@pbx@other", "pbx", "sip:alice%40pbx@other"},
        {"alice smith@other", std::nullopt, "sip:alice%20smith@other"},
        {"bob", std::nullopt, std::nullopt},
        {"", "pbx", std::nullopt},
        {"bob@", std::nullopt, std::nullopt},
        {"bob", "bad host!", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<URI> uri = normalizeTarget(c.target, c.domain);
        ASSERT_EQ(uri.has_value(), c.uri.has_value()) << c.target;
        if (uri) {
            EXPECT_EQ(uri->toString(), *c.uri) << c.target;
        }
    }
    EXPECT_EQ(normalizeTarget("alice@pbx@other")->user(), "alice@pbx");
}

}  // namespace
}  // namespace ortane
