/*
 * Checks the rules for first lines, absolute URIs, their component forms and the separators,
 * mostly through tables of text and expected result. Some tests call Grammar::parse and read the
 * result it returns. Others keep a GrammarParser, because after a parse its success flag, cursor
 * and record also show how far a rule read and what it stored. Rules may match just the start of a
 * text, so a match alone does not mean that all of it was taken. The last test runs a mixed corpus
 * with the memo on and off and wants the same results.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "grammar_test_support.h"
#include "ortane/grammar/grammar.h"
#include "ortane/grammar/grammar_parser.h"

namespace ortane {
namespace {

// Converts to an empty optional of any type, so the same short word serves for numbers and strings
// in the tables.
const std::nullopt_t none = std::nullopt;

// --- first lines ----------------------------------------------------------------------------

struct FirstLineCase {
    std::string text;
    // When false, only the failure is checked and the remaining fields are ignored; such rows fill
    // them with none.
    bool matches;
    std::optional<std::int64_t> status_code;
    std::optional<std::string> reason_phrase;
    std::optional<std::string> method_str;
    std::optional<std::string> uri;  // the Request-URI as built; none when no URI was built
    // Set only for requests whose URI is not a SIP one, where the scheme is all the record keeps
    // in place of a built URI. Rows that leave it out demand that the record holds no scheme.
    std::optional<std::string> scheme = none;
};

// The quotes make an empty text or a leading blank visible in the name of a failing case.
void PrintTo(const FirstLineCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\"";
}

class FirstLineTest : public ::testing::TestWithParam<FirstLineCase> {};

TEST_P(FirstLineTest, GivesTheRecordOfTheLine) {
    const FirstLineCase& c = GetParam();
    GrammarResult result = Grammar::parse(c.text, "Request_Response");
    // Has to be fatal: if a text that should match does not, there is no value for the lines below
    // to read.
    ASSERT_EQ(result.ok(), c.matches);
    if (!c.matches) {
        return;
    }
    std::shared_ptr<ParsedData> data = result.value().asParsedData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->status_code, c.status_code);
    EXPECT_EQ(data->reason_phrase, c.reason_phrase);
    EXPECT_EQ(data->method_str, c.method_str);
    // A built URI is compared through its text, which also shows what was normalized, such as
    // SIP:bob@PBX becoming sip:bob@pbx. Wrapping the text in an optional gives both branches a
    // common type and keeps "no URI" apart from any text.
    EXPECT_EQ(data->uri ? std::optional(data->uri->toString()) : none, c.uri);
    EXPECT_EQ(data->scheme, c.scheme);
}

// The code takes exactly three digits and is stored as a number, so "099" gives 99 while "20" and
// "2000" fail. The blank after the code is required, but the phrase may be empty: "200 " matches
// and "200" does not. Neither the version number nor the case of "SIP" matters. The phrase ends at
// the first character it cannot hold, and the line still matches: "OK <x>" gives "OK " with its
// blank, and "50%" gives "50" because no two hex digits follow the percent sign.
INSTANTIATE_TEST_SUITE_P(
    StatusLines, FirstLineTest,
    ::testing::Values(FirstLineCase{"SIP/2.0 200 OK", true, 200, "OK", none, none},
                      FirstLineCase{"SIP/2.0 180 Ringing", true, 180, "Ringing", none, none},
                      FirstLineCase{"SIP/2.0 200 ", true, 200, "", none, none},
                      FirstLineCase{"SIP/2.0 099 X", true, 99, "X", none, none},
                      FirstLineCase{"SIP/3.7 200 OK", true, 200, "OK", none, none},
                      FirstLineCase{"sip/2.0 200 OK", true, 200, "OK", none, none},
                      FirstLineCase{"SIP/2.0 200 OK <x>", true, 200, "OK ", none, none},
                      FirstLineCase{"SIP/2.0 404 Not%20Found ;/?:@&=+$,\tx", true, 404,
                                    "Not%20Found ;/?:@&=+$,\tx", none, none},
                      FirstLineCase{"SIP/2.0 486 Occup\xC3\xA9", true, 486, "Occup\xC3\xA9", none,
                                    none},
                      FirstLineCase{"SIP/2.0 500 50%", true, 500, "50", none, none},
                      FirstLineCase{"SIP/2.0 200", false, none, none, none, none},
                      FirstLineCase{"SIP/2.0 2000 OK", false, none, none, none, none},
                      FirstLineCase{"SIP/2.0 20 OK", false, none, none, none, none},
                      // a continuation byte without its lead byte is matched but is no UTF-8 text
                      FirstLineCase{"SIP/2.0 200 \x80", false, none, none, none, none}));

// Known methods are tried as exact upper-case prefixes first. "ACKNOWLEDGE" is therefore read as
// "ACK", finds "N" where a blank must be, and fails, while "Acknowledge" is not caught by "ACK"
// and passes as a method of its own. Exactly one blank parts the pieces, and none may lead the
// line. Text after the version is ignored. A scheme must start with a letter, which rules out
// "1ws:x".
INSTANTIATE_TEST_SUITE_P(
    RequestLines, FirstLineTest,
    ::testing::Values(
        FirstLineCase{"INVITE sip:bob@pbx SIP/2.0", true, none, none, "INVITE", "sip:bob@pbx"},
        FirstLineCase{"FOO sip:bob@pbx SIP/2.0", true, none, none, "FOO", "sip:bob@pbx"},
        FirstLineCase{"Acknowledge sip:bob@pbx SIP/2.0", true, none, none, "Acknowledge",
                      "sip:bob@pbx"},
        FirstLineCase{"INVITE SIP:bob@PBX:5060;transport=ws SIP/2.0", true, none, none, "INVITE",
                      "sip:bob@pbx:5060;transport=ws"},
        FirstLineCase{"SUBSCRIBE sips:bob@pbx SIP/2.0", true, none, none, "SUBSCRIBE",
                      "sips:bob@pbx"},
        FirstLineCase{"INVITE tel:+100 SIP/2.0", true, none, none, "INVITE", none, "tel"},
        FirstLineCase{"MESSAGE sms:100 SIP/2.0", true, none, none, "MESSAGE", none, "sms"},
        FirstLineCase{"OPTIONS HTTP://Host:80/a?b SIP/2.0", true, none, none, "OPTIONS", none,
                      "HTTP"},
        FirstLineCase{"INVITE sip:bob@pbx SIP/2.0 trailing", true, none, none, "INVITE",
                      "sip:bob@pbx"},
        FirstLineCase{"ACKNOWLEDGE sip:bob@pbx SIP/2.0", false, none, none, none, none},
        FirstLineCase{"INVITE  sip:bob@pbx SIP/2.0", false, none, none, none, none},
        FirstLineCase{"INVITE sip:bob@pbx", false, none, none, none, none},
        FirstLineCase{"INVITE <sip:bob@pbx> SIP/2.0", false, none, none, none, none},
        FirstLineCase{"INVITE 1ws:x SIP/2.0", false, none, none, none, none},
        FirstLineCase{" INVITE sip:bob@pbx SIP/2.0", false, none, none, none, none},
        FirstLineCase{"", false, none, none, none, none}));

// Any rule can be the start rule, so parts of a first line can be checked without the rest.
TEST(FirstLineRulesTest, StatusLineAndStatusCodeStartByName) {
    GrammarResult line = Grammar::parse("SIP/2.0 603 Declined", "Status_Line");
    ASSERT_TRUE(line);
    EXPECT_EQ(line.value().asParsedData()->status_code, 603);

    GrammarParser parser;
    // The rule stops after three digits and leaves the "5", so the cursor is at 3 and the parse
    // still counts as a match.
    EXPECT_EQ(parser.parse("4865", "Status_Code"), GrammarValue(486));
    EXPECT_EQ(parser.cursor(), 3);
    // The same parser is used again. A failed parse gives an empty value, and success() speaks of
    // the latest parse only.
    EXPECT_EQ(parser.parse("12", "extension_code"), GrammarValue());
    EXPECT_FALSE(parser.success());
}

// --- absolute URIs --------------------------------------------------------------------------

struct AbsoluteUriCase {
    std::string text;
    bool matches;
    // Offset of the first byte the rule did not take. Rows that do not match give 0, which is not
    // checked.
    int end;
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::optional<std::int64_t> port;
    std::optional<std::string> user = none;
};

void PrintTo(const AbsoluteUriCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\"";
}

class AbsoluteUriTest : public ::testing::TestWithParam<AbsoluteUriCase> {};

// Reads the pieces from the parser's record, as this rule leaves them there instead of building a
// URI object.
TEST_P(AbsoluteUriTest, StoresSchemeAndAuthority) {
    const AbsoluteUriCase& c = GetParam();
    GrammarParser parser;
    GrammarValue value = parser.parse(c.text, "absoluteURI");
    ASSERT_EQ(parser.success(), c.matches);
    if (!c.matches) {
        return;
    }
    // The value is the parser's own record and not a second one, so the checks below on
    // parser.data() cover what a caller gets.
    EXPECT_EQ(value.asParsedData(), parser.sharedData());
    EXPECT_EQ(parser.cursor(), c.end);
    EXPECT_EQ(parser.data().scheme, c.scheme);
    EXPECT_EQ(parser.data().host, c.host);
    EXPECT_EQ(parser.data().port, c.port);
    EXPECT_EQ(parser.data().user, c.user);
}

INSTANTIATE_TEST_SUITE_P(
    AbsoluteUris, AbsoluteUriTest,
    ::testing::Values(AbsoluteUriCase{"wss://pbx:8089/ws", true, 17, "wss", "pbx", 8089},
                      AbsoluteUriCase{"ws://[::1]/", true, 11, "ws", "[::1]", none},
                      AbsoluteUriCase{"WSS://Pbx/ws", true, 12, "WSS", "pbx", none},
                      AbsoluteUriCase{"wss://Pbx:443/x", true, 15, "wss", "pbx", 443},
                      AbsoluteUriCase{"wss://host", true, 10, "wss", "host", none},
                      AbsoluteUriCase{"wss://alice@pbx/ws", true, 18, "wss", "pbx", none, "alice"},
                      AbsoluteUriCase{"http://h/a/b;p=1/c?x=1&y=%41", true, 28, "http", "h", none},
                      AbsoluteUriCase{"wss://", true, 6, "wss", none, none},
                      AbsoluteUriCase{"wss://h/a path", true, 9, "wss", "h", none},
                      AbsoluteUriCase{"tel:+1-555;phone-context=x", true, 26, "tel", none, none},
                      AbsoluteUriCase{"a.b-c+d:x", true, 9, "a.b-c+d", none, none},
                      AbsoluteUriCase{"urn:", false, 0, none, none, none},
                      AbsoluteUriCase{"1ws://host", false, 0, none, none, none},
                      AbsoluteUriCase{"wss:<x>", false, 0, none, none, none},
                      AbsoluteUriCase{"wss//host", false, 0, none, none, none}));

TEST(UriFormRulesTest, RulesStartedByNameMatchTheirForms) {
    // The end offset tells a full match from a partial one: "/a/b?x" matches as a URI but stops at
    // 4. A row that matches with end 0 took the empty text, which is not the same as failing. For
    // example, "param" may be empty, so on "%4", an escape one digit short, it matches without
    // taking anything.
    const struct {
        const char* rule;
        const char* text;
        bool matches;
        int end;
    } cases[] = {
        {"URI", "/a/b?x", true, 4},       // an abs_path has no query
        {"URI", "http://h/x", true, 10},  // the absolute URI form
        {"URI", "?x", false, 0},
        {"hier_part", "//h:1/p?q", true, 9},
        {"hier_part", "x", false, 0},
        {"net_path", "//u@h", true, 5},
        {"abs_path", "/a;b;c/d", true, 8},
        {"abs_path", "a", false, 0},
        {"path_segments", "", true, 0},
        {"segment", "a:@&=+$,;x;y/", true, 12},
        {"param", "%4", true, 0},
        {"pchar", "%41", true, 3},
        {"pchar", "/", false, 0},
        {"query", "a/b?c=d%20#", true, 10},
        {"authority", "", true, 0},
        {"srvr", "u:pw@h:5", true, 8},
        {"reg_name", "a$,;:@&=+%41b/", true, 13},
        {"reg_name", "/", false, 0},
        {"scheme", "a+b.c-d1:", true, 8},
        {"scheme", "+a", false, 0},
    };
    for (const auto& c : cases) {
        // All rows share the same check lines, so the trace is what names the failing row.
        SCOPED_TRACE(std::string(c.rule) + " on " + c.text);
        GrammarParser parser;
        parser.parse(c.text, c.rule);
        // Fatal, so the first row with the wrong outcome ends the test and the rows after it do
        // not run.
        ASSERT_EQ(parser.success(), c.matches);
        if (c.matches) {
            EXPECT_EQ(parser.cursor(), c.end);
        }
    }
}

// --- separators -----------------------------------------------------------------------------

TEST(SeparatorRulesTest, GiveTheirCharacterWhateverWhiteSpaceTheyTook) {
    // The value is the bare character, while the cursor counts the white space taken with it. "
    // ,\r\n  x" gives "," and ends at 6: one blank, the comma, the CRLF and two blanks. LDQUOT
    // takes white space only before its quote and RDQUOT only after it, so blanks inside a quoted
    // text are left to that text.
    const struct {
        const char* rule;
        const char* text;
        const char* value;  // nullptr: no match
        int end;
    } cases[] = {
        {"COMMA", " ,\r\n  x", ",", 6},
        {"COMMA", ",", ",", 1},
        {"COMMA", " ;", nullptr, 0},
        {"SLASH", "\t/ x", "/", 3},
        {"STAR", " * x", "*", 3},
        {"LDQUOT", "  \"x", "\"", 3},
        {"LDQUOT", "x", nullptr, 0},
        {"RDQUOT", "\"  x", "\"", 3},
        {"RDQUOT", " \"", nullptr, 0},
        {"HCOLON", " \t: x", ":", 4},
        // before the colon only blanks, no line fold
        {"HCOLON", "\r\n :", nullptr, 0},
        {"LPAREN", " ( x", "(", 3},
        {"RPAREN", " ) x", ")", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " on " + c.text);
        GrammarParser parser;
        GrammarValue value = parser.parse(c.text, c.rule);
        // A null value plays the part of the matches flag of the other tables. Such rows are done
        // after this check, as they have neither a value nor an end to compare.
        ASSERT_EQ(parser.success(), c.value != nullptr);
        if (c.value != nullptr) {
            EXPECT_EQ(value, GrammarValue(c.value));
            EXPECT_EQ(parser.cursor(), c.end);
        }
    }
}

// --- memo on and off ------------------------------------------------------------------------

TEST(MessageRulesTest, MemoOnAndOffGiveTheSameResults) {
    // The rows carry no expected result, because all that is asked is that both runs agree. A row
    // can therefore be added whether or not its text matches. Several texts can be begun in more
    // than one way: in "sip <sip:a@h>;tag=1" the first word looks like a scheme but is a display
    // name. The comment row has nested parentheses, of which the one behind the backslash closes
    // nothing.
    const struct {
        const char* rule;
        const char* text;
    } corpus[] = {
        {"Request_Response", "SIP/2.0 200 OK"},
        {"Request_Response", "sip:x SIP/2.0"},
        {"Request_Response", "SUBSCRIBE sms:1 SIP/2.0"},
        {"Request_Response", "INVITE sip:bob@pbx;lr?X=1 SIP/2.0"},
        {"Request_URI", "sipx:y"},
        {"absoluteURI", "wss://alice:pw@[::1]:5/a;b/c?d"},
        {"URI", "/a//b"},
        {"From", "sip <sip:a@h>;tag=1"},
        {"From", "\"Bob\" <tel:+1>;tag=2"},
        {"To", "tel:+100;tag=x"},
        {"To", "sip:a@h;Tag=\"q\""},
        {"Contact", "<sip:a@h>;q=0.5;expires=60, tel:+1;q=1, \"X\" <urn:x:y>"},
        {"Contact", "<sip:a@h/x>"},
        {"Record_Route", "<sip:p1;lr>,<sip:p2;lr>;x=1"},
        {"Route", "<sip:p1;lr>, <sip:p2>"},
        {"Name_Addr_Header", "A B <sip:x@h>;p"},
        {"comment", "(a (b \\) (c)) d)"},
        {"extension_header", "X-A : b\r\n c"},
        {"uuid_URI", "uuid:550e8400-e29b-41d4-a716-44665544000"},
    };
    for (const auto& entry : corpus) {
        SCOPED_TRACE(std::string(entry.rule) + " on " + entry.text);
        testing::expectSameWithAndWithoutMemo(entry.text, entry.rule);
    }
}

}  // namespace
}  // namespace ortane
