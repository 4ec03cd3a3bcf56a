/*
 * Checks further message productions, such as UUIDs, comments, extension headers and the message
 * body, by starting each rule by name. A table covers whether a rule matches and how much it
 * consumes; the later tests look at the values and stored data that a match leaves. Positions
 * count bytes, not characters, and a match may stop before the end of the text. Nested comments
 * get a test of their own because their depth is limited.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "ortane/grammar/grammar.h"
#include "ortane/grammar/grammar_parser.h"
#include "ortane/grammar/text_helpers.h"

namespace ortane {
namespace {

struct RuleCase {
    const char* rule;
    // A std::string instead of a char pointer, so that a text can contain a NUL byte, as one OCTET
    // case does.
    std::string text;
    bool matches;
    int end;
};

void expectMatches(const RuleCase& c) {
    SCOPED_TRACE(std::string(c.rule) + " on \"" + c.text + "\"");
    GrammarParser parser;
    parser.parse(c.text, c.rule);
    // A failed ASSERT leaves just this helper, so the caller's loop goes on with the next case;
    // the trace above names the case in the report.
    ASSERT_EQ(parser.success(), c.matches);
    if (c.matches) {
        EXPECT_EQ(parser.cursor(), c.end);
    }
}

TEST(FurtherProductionsTest, MatchWhatTheirFormsAllow) {
    // A UUID with one digit too many still matches its first 36 bytes. An escaped parenthesis does
    // not close a comment. The comment with "caf" ends at 15, which counts two bytes for the
    // accented letter and the space after the closing parenthesis. The last header_value takes the
    // folded line and the byte 0x80 but stops before 0x01, giving 6.
    const RuleCase cases[] = {
        {"uuid", "550e8400-e29b-41d4-a716-446655440000", true, 36},
        {"uuid", "550E8400-E29B-41D4-A716-446655440000", true, 36},
        {"uuid", "550e8400-e29b-41d4-a716-4466554400001", true, 36},
        {"uuid", "550e8400e29b41d4a716446655440000", false, 0},
        {"uuid", "550e8400-e29b-41d4-a716-44665544000", false, 0},
        {"uuid", "g50e8400-e29b-41d4-a716-446655440000", false, 0},
        {"uuid_URI", "uuid:550e8400-e29b-41d4-a716-446655440000", true, 41},
        {"uuid_URI", "UUID:550e8400-e29b-41d4-a716-446655440000", false, 0},
        {"hex4", "aB09x", true, 4},
        {"hex8", "0123456", false, 0},
        {"hex12", "0123456789abc", true, 12},
        {"comment", "(a (b) c)", true, 9},
        {"comment", "(a", false, 0},
        {"comment", "(a\\)b)", true, 6},
        {"comment", " ( caf\xC3\xA9 \"q\" ) x", true, 15},
        {"comment", "(a\r\n b)", true, 7},
        {"comment", "(a\rb)", false, 0},
        {"ctext", "(", false, 0},
        {"ctext", "\\", false, 0},
        {"ctext", "\x80", false, 0},
        {"LHEX", "a", true, 1},
        {"LHEX", "7", true, 1},
        {"LHEX", "A", false, 0},
        {"separators", "a", false, 0},
        {"separators", "{", true, 1},
        {"OCTET", "", false, 0},
        {"OCTET", std::string(1, '\0'), true, 1},
        {"message_body", "", true, 0},
        {"message_body", "a\r\n\xFF", true, 4},
        {"extension_header", ": value", false, 0},
        {"extension_header", "X-Custom: one two", true, 17},
        {"extension_header", "X-A \t:\r\n b\r\n c", true, 14},
        {"header_value", "a\rb", true, 1},
        {"header_value", "a\r\n b\x80\x01", true, 6},
    };
    for (const RuleCase& c : cases) {
        expectMatches(c);
    }
}

TEST(FurtherProductionsTest, UuidStoresTheTextAsWritten) {
    for (const char* text :
         {"550e8400-e29b-41d4-a716-446655440000", "550E8400-E29B-41D4-A716-446655440000"}) {
        GrammarResult result = Grammar::parse(text, "uuid");
        ASSERT_TRUE(result) << text;
        // The uuid rule yields no value; the text is read from the parser's data instead, where
        // uuid_URI leaves it without the prefix and with its case unchanged.
        EXPECT_TRUE(result.value().isNone());
        GrammarParser parser;
        parser.parse(std::string("uuid:") + text, "uuid_URI");
        EXPECT_EQ(std::as_const(parser.data()).rare().uuid, text);
    }
}

TEST(FurtherProductionsTest, ValuesKeepTheirShape) {
    GrammarParser parser;
    GrammarValue body = parser.parse("\xC3\xA9", "message_body").detached();
    ASSERT_TRUE(body.asList());
    // One accented letter is two bytes in UTF-8, and the body gives one element per byte.
    ASSERT_EQ(body.asList()->size(), 2u);
    EXPECT_EQ(body.asList()->at(0), GrammarValue(grammar::oneCharText(0xC3)));
    EXPECT_EQ(body.asList()->at(1), GrammarValue(grammar::oneCharText(0xA9)));

    EXPECT_EQ(parser.parse("\t", "separators"), GrammarValue("\t"));

    GrammarValue header = parser.parse("X-Custom: one two", "extension_header").detached();
    ASSERT_TRUE(header.asList());
    ASSERT_EQ(header.asList()->size(), 3u);
    EXPECT_EQ(header.asList()->at(0), GrammarValue("X-Custom"));
    EXPECT_EQ(header.asList()->at(1), GrammarValue(":"));
    EXPECT_EQ(grammar::joinTexts(header.asList()->at(2)), "one two");

    GrammarValue nested = parser.parse("(a (b) c)", "comment").detached();
    ASSERT_TRUE(nested.asList());
    EXPECT_EQ(nested.asList()->at(0), GrammarValue("("));
    EXPECT_EQ(nested.asList()->at(2), GrammarValue(")"));
    // The inner comment takes the space after it, so there are four elements and not five.
    EXPECT_EQ(nested.asList()->at(1).asList()->size(), 4u);  // a, " ", "(b) ", c
}

// However deep the nesting in the input, the parse ends: deeper than the limit a comment does
// not match.
TEST(FurtherProductionsTest, CommentNestingIsBounded) {
    // Builds 2 * depth + 1 bytes, so depth 32, the deepest that matches, ends at 65.
    auto nested = [](int depth) { return std::string(depth, '(') + "x" + std::string(depth, ')'); };
    expectMatches({"comment", nested(32), true, 65});
    expectMatches({"comment", nested(33), false, 0});
    expectMatches({"comment", nested(200000), false, 0});
    expectMatches({"comment", std::string(200000, '('), false, 0});
}

}  // namespace
}  // namespace ortane
