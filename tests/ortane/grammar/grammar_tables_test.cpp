/*
 * Checks the lookup tables of the grammar directly, without running a parse: the character
 * classes, the text of single bytes, the alternatives a rule may try on a given next byte, the
 * literals and the rule names. A failure here therefore points at a table and not at the matching
 * code. The dispatch rows become one parameterised run each, and the other tests call the table
 * functions by hand.
 */
#include "ortane/grammar/grammar_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ortane::grammar {
namespace {

using Names = std::vector<std::string>;

TEST(GrammarTablesTest, CharacterClassesHoldExactlyTheirBytes) {
    // Going through all 256 values catches a byte too many in a class as well as a missing one;
    // bytes from 128 up must be in none of the three.
    for (int byte = 0; byte < 256; ++byte) {
        bool letter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
        bool digit = byte >= '0' && byte <= '9';
        bool hex_letter = (byte >= 'A' && byte <= 'F') || (byte >= 'a' && byte <= 'f');
        EXPECT_EQ(lettersClass().contains(byte), letter) << byte;
        EXPECT_EQ(lettersDigitsClass().contains(byte), letter || digit) << byte;
        EXPECT_EQ(hexDigitsClass().contains(byte), digit || hex_letter) << byte;
    }
    // -1 lies outside the byte range and must be in no class. The dispatch rows use it too, where
    // it must leave nothing to try.
    EXPECT_FALSE(lettersClass().contains(-1));
}

TEST(GrammarTablesTest, OneCharacterTextsCarryTheByteCode) {
    EXPECT_EQ(oneCharText(32), " ");
    EXPECT_EQ(oneCharText('~'), "~");
    // The code is written as UTF-8, so one byte value can give two bytes: 200 = 3 * 64 + 8, hence
    // 0xC0 + 3 and 0x80 + 8.
    EXPECT_EQ(oneCharText(200), "\xC3\x88");  // U+00C8, not a decoded character
}

// An empty list of alternatives means that the rule cannot begin with this byte.
struct DispatchCase {
    Rule rule;
    int byte;
    Names alternatives;
};

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, TriesOnlyWhatCanBeginWithTheByteInWrittenOrder) {
    const DispatchCase& c = GetParam();
    // Vector equality compares length and order, so an extra alternative or a swapped pair fails
    // too.
    EXPECT_EQ(sipGrammarTables().alternativesFor(c.rule, c.byte), c.alternatives)
        << ruleName(c.rule) << " on byte " << c.byte;
}

// 'T' and 't' give the same list because parameter names ignore case, while Method tells 'R' from
// 'r' and leaves only extension_method for the latter. Order matters where one literal begins
// another: "sips" must come before "sip", or the shorter one would match first and leave the "s"
// unread.
INSTANTIATE_TEST_SUITE_P(
    Tables, DispatchTest,
    ::testing::Values(
        DispatchCase{Rule::uri_parameter, 'T', {"transport_param", "ttl_param", "other_param"}},
        DispatchCase{Rule::uri_parameter, 't', {"transport_param", "ttl_param", "other_param"}},
        DispatchCase{Rule::uri_parameter, 'm', {"method_param", "maddr_param", "other_param"}},
        DispatchCase{Rule::uri_parameter, 'L', {"lr_param", "other_param"}},
        DispatchCase{Rule::uri_parameter, '%', {"other_param"}},
        DispatchCase{Rule::uri_parameter, '@', {}}, DispatchCase{Rule::uri_parameter, -1, {}},
        DispatchCase{Rule::host, '7', {"hostname", "IPv4address", "hosttoken"}},
        DispatchCase{Rule::host, 'x', {"hostname", "hosttoken"}},
        DispatchCase{Rule::host, '_', {"hosttoken"}},
        DispatchCase{Rule::host, '[', {"IPv6reference"}},
        DispatchCase{Rule::Method, 'R', {"REGISTERm", "REFERm", "extension_method"}},
        DispatchCase{Rule::Method, 'r', {"extension_method"}},
        DispatchCase{Rule::Method, 'Q', {"extension_method"}},
        DispatchCase{Rule::uri_scheme, 'S', {"uri_scheme_sips", "uri_scheme_sip"}},
        DispatchCase{Rule::gen_value, '[', {"host"}},
        DispatchCase{Rule::gen_value, 'a', {"token", "host"}},
        DispatchCase{Rule::gen_value, ' ', {"quoted_string"}},
        DispatchCase{Rule::gen_value, '"', {"quoted_string"}},
        DispatchCase{Rule::mark, '(', {"("}}));

TEST(GrammarTablesTest, LiteralTableHoldsEachLiteralOnceWithItsCaseRule) {
    const std::vector<Literal>& literals = sipGrammarTables().literals();
    // Text and case flag must both agree, so the last check can show that "INVITE" is not also
    // held as a literal that ignores case.
    auto count = [&](const std::string& text, bool ignore_case) {
        return std::count_if(literals.begin(), literals.end(), [&](const Literal& literal) {
            return literal.text == text && literal.ignore_case == ignore_case;
        });
    };
    EXPECT_EQ(count("transport=", true), 1);
    EXPECT_EQ(count("sips", true), 1);
    EXPECT_EQ(count("SIP", true), 1);
    EXPECT_EQ(count("::", false), 1);
    EXPECT_EQ(count("INVITE", false), 1);
    EXPECT_EQ(count("early-only", false), 1);
    EXPECT_EQ(count("\r\n", false), 1);
    EXPECT_EQ(count("INVITE", true), 0);
}

TEST(GrammarTablesTest, RuleNameTableHoldsNamedRulesOnly) {
    const GrammarTables& tables = sipGrammarTables();
    EXPECT_EQ(tables.findRule("SIP_URI"), Rule::SIP_URI);
    EXPECT_EQ(tables.findRule("IPv6address"), Rule::IPv6address);
    EXPECT_FALSE(tables.findRule("sip_uri"));
    // hosttoken and extension_method do appear as alternatives in the dispatch rows, yet a lookup
    // by name must not find them.
    for (const char* internal : {"addr_spec", "hosttoken", "other_transport", "other_user",
                                 "extension_method", "iana_token", "ietf_token"}) {
        EXPECT_FALSE(tables.findRule(internal)) << internal;
    }
}

}  // namespace
}  // namespace ortane::grammar
