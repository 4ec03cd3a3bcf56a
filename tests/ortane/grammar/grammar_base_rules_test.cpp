/*
 * Starts the grammar at single low-level rules and checks how far each one matches and what value
 * it gives. The table tests call parse() with a text and a rule name, then read success(),
 * cursor() and the returned value. Rules match a prefix, so text left over after the match is no
 * error. Parameter rules work differently: they return no value and store their result in the
 * parser's record, which data() returns and later parses add to.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "ortane/grammar/grammar_parser.h"

namespace ortane {
namespace {

// A rule started by name on a text: whether it matches, how far, and the text of its value.
struct TextRuleCase {
    const char* rule;
    std::string text;
    bool matches;
    // Counted in bytes from the start of the text, so a two-byte character counts twice. Rows that
    // do not match put 0 here.
    int end;
    std::optional<std::string> value;  // the value when it is a text; none: no text value
};

void PrintTo(const TextRuleCase& c, std::ostream* os) {
    *os << c.rule << " on \"" << c.text << "\"";
}

// One fixture for all three tables below; each table is a separate instantiation of the same test.
class BaseRulesTest : public ::testing::TestWithParam<TextRuleCase> {};

TEST_P(BaseRulesTest, MatchesAPrefixAndGivesItsValue) {
    const TextRuleCase& c = GetParam();
    GrammarParser parser;
    GrammarValue value = parser.parse(c.text, c.rule);
    ASSERT_EQ(parser.success(), c.matches);
    // After a failed parse the cursor stands at 0, however far the rule got before it gave up.
    EXPECT_EQ(parser.cursor(), c.matches ? c.end : 0);
    if (c.matches) {
        auto text = value.asText();
        // Copies the text into an optional string, so that "no text value" and "empty text" stay
        // different: the empty quoted string expects "", an empty SWS expects none.
        EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, c.value);
    }
}

// Shortens the tables; it stands for a missing text value and, further down, for a missing branch.
const std::nullopt_t none = std::nullopt;

// A token stops at the first byte outside its set: the long sample ends at 13, before the colon.
// token_nodot also stops at a dot, so "pbx.example.com" gives 3. An escape needs two hex digits
// after the percent sign, so "%4" fails as a whole.
INSTANTIATE_TEST_SUITE_P(
    Tokens, BaseRulesTest,
    ::testing::Values(TextRuleCase{"token", "INVITE sip", true, 6, "INVITE"},
                      TextRuleCase{"token", "a.b-c!%*_+`'~:x", true, 13, "a.b-c!%*_+`'~"},
                      TextRuleCase{"token", "Method:", true, 6, "Method"},
                      TextRuleCase{"token", "", false, 0, none},
                      TextRuleCase{"token", "\"x\"", false, 0, none},
                      TextRuleCase{"token_nodot", "pbx.example.com", true, 3, "pbx"},
                      TextRuleCase{"DIGIT", "5x", true, 1, "5"},
                      TextRuleCase{"alphanum", "\xC3\xA9", false, 0, none},
                      TextRuleCase{"escaped", "%4a", true, 3, "%4a"},
                      TextRuleCase{"escaped", "%4", false, 0, none},
                      TextRuleCase{"escaped", "%g1", false, 0, none}));

// White space of any length gives one space as its value. A line break counts when a space or tab
// follows: "  \r\n\tx" ends at 2 + 2 + 1 = 5, but "  \r\nx" fails. SWS is optional, so on that
// same text it succeeds with an empty match at 0. Separators give the bare sign; LAQUOT takes
// white space before it and RAQUOT after it, which is why "< " ends at 1 and " >" fails.
INSTANTIATE_TEST_SUITE_P(
    WhiteSpace, BaseRulesTest,
    ::testing::Values(
        TextRuleCase{"LWS", " \t  x", true, 4, " "}, TextRuleCase{"LWS", "\r\n x", true, 3, " "},
        TextRuleCase{"LWS", "  \r\n\tx", true, 5, " "},
        TextRuleCase{"LWS", "\r\nx", false, 0, none},
        TextRuleCase{"LWS", "  \r\nx", false, 0, none},
        TextRuleCase{"SWS", "  \r\nx", true, 0, none}, TextRuleCase{"SWS", "x", true, 0, none},
        TextRuleCase{"SWS", "", true, 0, none}, TextRuleCase{"SWS", " x", true, 1, " "},
        TextRuleCase{"SEMI", " ;\r\n x", true, 5, ";"},
        TextRuleCase{"EQUAL", "\t= x", true, 3, "="}, TextRuleCase{"COLON", " : x", true, 3, ":"},
        TextRuleCase{"LAQUOT", "  <", true, 3, "<"}, TextRuleCase{"LAQUOT", "< ", true, 1, "<"},
        TextRuleCase{"RAQUOT", "> x", true, 2, ">"}, TextRuleCase{"RAQUOT", " >", false, 0, none},
        TextRuleCase{"CRLF", "\r\n", true, 2, "\r\n"}, TextRuleCase{"CRLF", "\n", false, 0, none},
        TextRuleCase{"CRLF", "\r", false, 0, none}, TextRuleCase{"CRLF", "\n\r", false, 0, none}));

// quoted_string returns the text as written, with the leading space, quotes and backslashes;
// quoted_string_clean drops these and resolves the escapes. Both end at the same byte, 15 in the
// first pair. A folded line is kept inside the value, whereas a line break without following white
// space, or a backslash before a carriage return, makes the rule fail.
INSTANTIATE_TEST_SUITE_P(
    QuotedStrings, BaseRulesTest,
    ::testing::Values(TextRuleCase{"quoted_string", " \"Bob \\\"B\\\" \\\\\" rest", true, 15,
                                   " \"Bob \\\"B\\\" \\\\\""},
                      TextRuleCase{"quoted_string_clean", " \"Bob \\\"B\\\" \\\\\" rest", true, 15,
                                   "Bob \"B\" \\"},
                      TextRuleCase{"quoted_string_clean", "\"\"", true, 2, ""},
                      TextRuleCase{"quoted_string_clean", "\"a\r\n b\"", true, 7, "a\r\n b"},
                      TextRuleCase{"quoted_string_clean", "\"caf\xC3\xA9\"", true, 7,
                                   "caf\xC3\xA9"},
                      TextRuleCase{"quoted_string", "\"a\r\nb\"", false, 0, none},
                      TextRuleCase{"quoted_string", "\"a\\\r\"", false, 0, none},
                      TextRuleCase{"quoted_string", "\"open", false, 0, none},
                      TextRuleCase{"quoted_string", "x\"a\"", false, 0, none}));

TEST(BaseRulesValuesTest, StructuredValuesFollowTheProduction) {
    GrammarParser parser;
    GrammarValue version = parser.parse("sip/20.01 x", "SIP_Version");
    ASSERT_TRUE(parser.success());
    // "sip/20.01" is 3 + 1 + 2 + 1 + 2 = 9 bytes; the rest is left alone.
    EXPECT_EQ(parser.cursor(), 9);
    ASSERT_NE(version.asList(), nullptr);
    // Name, slash, major digits, dot, minor digits. The digits form a list of one-character texts,
    // and the name comes back in capitals although the input was lower case.
    EXPECT_EQ(version.asList()->size(), 5u);
    EXPECT_EQ(version.asList()->at(0), GrammarValue("SIP"));
    EXPECT_EQ(version.asList()->at(2), GrammarValue(GrammarList{"2", "0"}));

    GrammarValue pair = parser.parse("\\\"", "quoted_pair");
    EXPECT_EQ(pair, GrammarValue(GrammarList{"\\", "\""}));

    // One one-character text per byte: the lead byte and its continuation bytes.
    GrammarValue e_acute = parser.parse("\xC3\xA9", "UTF8_NONASCII");
    // Each byte is read as the character with that code and then written as UTF-8: byte C3 becomes
    // U+00C3, which is C3 83, and A9 becomes C2 A9.
    EXPECT_EQ(e_acute, GrammarValue(GrammarList{"\xC3\x83", "\xC2\xA9"}));
    GrammarValue euro = parser.parse("\xE2\x82\xAC", "UTF8_NONASCII");
    ASSERT_NE(euro.asList(), nullptr);
    EXPECT_EQ(euro.asList()->size(), 3u);
    // A continuation byte cannot begin a character.
    parser.parse("\xA9", "UTF8_NONASCII");
    EXPECT_FALSE(parser.success());

    GrammarValue opaque = parser.parse("a/b", "opaque_part");
    // The first character stands alone and the others follow in a nested list, because the first
    // one has stricter rules: a slash may follow but not lead.
    EXPECT_EQ(opaque, GrammarValue(GrammarList{"a", GrammarList{"/", "b"}}));
    parser.parse("/ab", "opaque_part");
    EXPECT_FALSE(parser.success());
}

TEST(BaseRulesValuesTest, SipVersionNeedsBothNumbersAndTheSlash) {
    GrammarParser parser;
    // Each text lacks something the rule requires: the minor number, the major number, the dot,
    // the slash, or everything.
    for (const char* text : {"SIP/2.", "SIP/.0", "SIP/20", "SIP 2.0", ""}) {
        parser.parse(text, "SIP_Version");
        EXPECT_FALSE(parser.success()) << text;
    }
}

struct ParamCase {
    const char* text;
    int end;
    // Compared with its order, not just its content.
    OrderedMap<ParamValue> params;
    std::optional<std::string> branch;
};

void PrintTo(const ParamCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\"";
}

class GenericParamTest : public ::testing::TestWithParam<ParamCase> {};

// Parameters are parsed one after the other with the same parser, so the record collects them.
OrderedMap<ParamValue> params(std::initializer_list<std::pair<const char*, ParamValue>> entries) {
    // Builds the expected record by setting the entries in the order listed.
    OrderedMap<ParamValue> map;
    for (const auto& [name, value] : entries) {
        map.set(name, value);
    }
    return map;
}

TEST_P(GenericParamTest, StoresTheLowerCasedNameWithTheValueAsWritten) {
    const ParamCase& c = GetParam();
    GrammarParser parser;
    GrammarValue value = parser.parse(c.text, "generic_param");
    ASSERT_TRUE(parser.success());
    // The rule's result is its effect on the record, so the returned value is empty.
    EXPECT_TRUE(value.isNone());
    EXPECT_EQ(parser.cursor(), c.end);
    EXPECT_EQ(parser.data().params, c.params);
    EXPECT_EQ(parser.data().branch, c.branch);
}

// An equals sign without a value is not consumed, so "lr=" ends at 2 like "lr" and both store a
// parameter with no value. Names are lower-cased, values are not: "Host.COM" stays as it is, and a
// quoted value keeps its quotes and escapes. An IPv6 value is stored as a typed host instead of a
// text, and branch is also copied to a field of its own.
INSTANTIATE_TEST_SUITE_P(
    Params, GenericParamTest,
    ::testing::Values(
        ParamCase{"Expires=3600", 12, params({{"expires", std::string("3600")}}), none},
        ParamCase{"lr", 2, params({{"lr", std::monostate{}}}), none},
        ParamCase{"lr=", 2, params({{"lr", std::monostate{}}}), none},
        ParamCase{"x = \"A \\\"b\\\"\"", 13, params({{"x", std::string("\"A \\\"b\\\"\"")}}), none},
        ParamCase{"maddr=Host.COM", 14, params({{"maddr", std::string("Host.COM")}}), none},
        ParamCase{"BRANCH=z9hG4bK776", 17, params({{"branch", std::string("z9hG4bK776")}}),
                  "z9hG4bK776"},
        ParamCase{"received=[::1]", 14, params({{"received", HostValue{"IPv6", "[::1]"}}}), none}));

TEST(GenericParamTest, ANameGivenTwiceKeepsItsPlaceWithTheLaterValue) {
    GrammarParser parser;
    parser.parse("a=1", "generic_param");
    parser.parse("b", "generic_param");
    parser.parse("A=2", "generic_param");
    // "A" lower-cases to "a", so the third parse overwrites the first entry in place: a stays
    // ahead of b and holds 2.
    EXPECT_EQ(parser.data().params, params({{"a", std::string("2")}, {"b", std::monostate{}}}));
}

TEST(GenericParamTest, AnIPv6ValueAlsoStoresTheHost) {
    GrammarParser parser;
    parser.parse("maddr=[2001:db8::1]", "generic_param");
    // A side effect of the host rule: the address lands in the record's own host fields as well as
    // in the parameter.
    EXPECT_EQ(parser.data().host, "[2001:db8::1]");
    EXPECT_EQ(parser.data().host_type, "IPv6");
}

}  // namespace
}  // namespace ortane
