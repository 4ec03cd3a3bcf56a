/*
 * Checks what the parser engine does around the rules: where a failure is reported and how it is
 * worded, how literals, bytes and numbers are read, and what carries over between parses. Each
 * parse sets success(), cursor() and errors(), while the record behind data() keeps growing over
 * the life of a parser. The later tests run one text through two differently set up parsers, with
 * or without the memo, or quiet first against reporting from the start, and expect the same
 * outcome from both.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "grammar_test_support.h"
#include "ortane/base/exceptions.h"
#include "ortane/grammar/grammar_parser.h"

namespace ortane {
namespace {

struct FailureCase {
    const char* rule;
    std::string text;
    // Byte offset of the furthest point at which matching failed, which can lie well beyond where
    // the rule gave up.
    int position;
    // Also decides the expected error type, through its first word.
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.rule << " on \"" << c.text << "\"";
}

class FurthestFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FurthestFailureTest, ReportsWhereAndWhatWasExpected) {
    const FailureCase& c = GetParam();
    GrammarParser parser;
    GrammarValue value = parser.parse(c.text, c.rule);
    ASSERT_FALSE(parser.success());
    // A failed parse gives an empty value, not the part that did match.
    EXPECT_TRUE(value.isNone());
    std::vector<GrammarParserError> errors = parser.errors();
    // One error is reported however many alternatives failed; they are merged into its message.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].position, c.position);
    EXPECT_EQ(errors[0].start, c.position);
    EXPECT_EQ(errors[0].message, c.message);
    // "Unexpected" messages are those without a list of expectations, such as the one for HEXDIG
    // on an empty text.
    EXPECT_EQ(errors[0].type, std::string(c.message).starts_with("Unexpected")
                                  ? GrammarParserError::kUnexpected
                                  : GrammarParserError::kExpected);
}

// The expectations in a message are listed once each and in byte order. Those of a token rule
// appear under its alias, so "%4G" fails at 2 but names '%'. The position is the furthest one
// reached: in the nine-group IPv6 reference that is 1 bracket + 8 digits + 7 colons = 16. Control
// characters are shown escaped, and a high byte is shown as the character with its code.
INSTANTIATE_TEST_SUITE_P(
    Failures, FurthestFailureTest,
    ::testing::Values(
        // a failure inside a token rule is reported under the token's alias
        FailureCase{"escaped", "%4G", 2, "Expected '%' but found 'G'"},
        FailureCase{"DIGIT", "", 0, "Expected DIGIT but found end of file"},
        FailureCase{"HEXDIG", "", 0, "Unexpected end of file"},
        FailureCase{"DIGIT", "\t", 0, "Expected DIGIT but found '\\t'"},
        FailureCase{"DIGIT", "\r\n", 0, "Expected DIGIT but found '\\r'"},
        FailureCase{"DIGIT", "\xC3\xA9", 0, "Expected DIGIT but found '\xC3\x83'"},
        FailureCase{"token", "", 0,
                    "Expected !, %, ', *, +, -, ., _, `, alphanum, ~ but found end of file"},
        FailureCase{"token_nodot", ".", 0,
                    "Expected !, %, ', *, +, -, _, `, alphanum, ~ but found '.'"},
        FailureCase{"uric", "\"", 0, "Expected '%', alphanum, mark, reserved but found '\"'"},
        FailureCase{"LWS", "x", 0, "Expected ' ', '\\t' but found 'x'"},
        FailureCase{"LWS", " \r\nx", 3, "Expected ' ', '\\t' but found 'x'"},
        FailureCase{"userinfo", "", 0,
                    "Expected '%', alphanum, mark, user_unreserved but found end of file"},
        FailureCase{"uri_parameter", "@", 0,
                    "Expected '%', alphanum, lr, maddr=, mark, method=, param_unreserved, "
                    "transport=, ttl=, user= but found '@'"},
        FailureCase{"transport_param", "transport=[", 10,
                    "Expected !, %, ', *, +, -, ., _, `, alphanum, sctp, tcp, tls, udp, ~ but "
                    "found '['"},
        FailureCase{
            "Method", " INVITE", 0,
            "Expected !, %, ', 'ACK', 'BYE', 'CANCEL', 'INVITE', 'NOTIFY', 'OPTIONS', "
            "'REFER', 'REGISTER', 'SUBSCRIBE', *, +, -, ., _, `, alphanum, ~ but found ' '"},
        FailureCase{"display_name", "<", 0,
                    "Expected !, %, ', *, +, -, ., DQUOTE, _, `, alphanum, ~ but found '<'"},
        FailureCase{"name_addr", "", 0, "Expected < but found end of file"},
        // the display name ends at the quote, where "<", white space or a further token could stand
        FailureCase{"name_addr", "Bob \"B\" <sip:b@h>", 4,
                    "Expected !, %, ', '\\r\\n', *, +, -, ., <, _, `, alphanum, ~ but found '\"'"},
        FailureCase{"name_addr", "<sip:bob@pbx", 12, "Expected ., > but found end of file"},
        FailureCase{"quoted_string", "\"open", 5, "Expected DQUOTE but found end of file"},
        FailureCase{"quoted_string", "\"a\\\r\"", 3, "Expected '\\' but found '\\r'"},
        FailureCase{"IPv6reference", "[1:2:3:4:5:6:7:8:9]", 16, "Expected ] but found ':'"},
        FailureCase{"IPv6address", "", 0, "Expected ::, h16 but found end of file"},
        FailureCase{"host", "@", 0, "Unexpected '@'"},
        FailureCase{"SIP_Version", "SIP/2", 5, "Expected . but found end of file"},
        FailureCase{"SIP_Version", "HTTP/1.1", 0, "Expected SIP but found 'H'"},
        FailureCase{"SIP_URI", "tel:+1555", 0, "Expected uri_scheme but found 't'"}));

// Literals of up to eight bytes and longer, with the text ending right after them and going on.
TEST(GrammarEngineTest, LiteralsMatchInEitherCaseWhereverTheTextEnds) {
    struct LiteralCase {
        const char* rule;
        const char* text;
        // The cursor after the match, in bytes.
        int end;  // -1: no match
    };
    // "SI" is shorter than its literal, so the comparison has to stop at the end of the text.
    // "transport=" has ten characters and so covers the longer kind: with "TCP" it ends at 13,
    // with "sctp" at 14, and without the equals sign it does not match.
    const LiteralCase cases[] = {
        {"SIP_Version", "SIP/2.0", 7},
        {"SIP_Version", "sIp/2.0", 7},
        {"SIP_Version", "sip/2.0 200 OK", 7},
        {"SIP_Version", "SIQ/2.0 200 OK", -1},
        {"SIP_Version", "SI", -1},
        {"transport_param", "TRANSPORT=TCP;lr", 13},
        {"transport_param", "Transport=sctp", 14},
        {"transport_param", "transport", -1},
        {"Method", "INVITE sip:a@b", 6},
        {"Method", "invite", 6},
    };
    for (const LiteralCase& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " on " + c.text);
        GrammarParser parser;
        parser.parse(c.text, c.rule);
        // The cursor is compared for matches alone; -1 merely marks a row that must fail.
        EXPECT_EQ(parser.success(), c.end >= 0);
        if (c.end >= 0) {
            EXPECT_EQ(parser.cursor(), c.end);
        }
    }
}

TEST(GrammarEngineTest, UnknownRuleNameIsAProgrammingFault) {
    GrammarParser parser;
    try {
        // A wrong rule name throws, unlike a text that does not match, which is reported through
        // success() and errors().
        parser.parse("x", "Foo");
        FAIL() << "no error thrown";
    } catch (const TypeError& error) {
        EXPECT_STREQ(error.what(), "Invalid rule name: Foo.");
    }
}

TEST(GrammarEngineTest, NoErrorsAfterASuccessfulParse) {
    GrammarParser parser;
    // userinfo reads "proxy:5060" as user and password and fails for want of "@" first
    parser.parse("sip:proxy:5060", "SIP_URI");
    ASSERT_TRUE(parser.success());
    // The failure on the abandoned user part must not show once another alternative has matched.
    EXPECT_TRUE(parser.errors().empty());
}

TEST(GrammarEngineTest, BytesFromTheHighHalfGiveTheCharacterWithThatCode) {
    GrammarParser parser;
    // Byte A9 stands for U+00A9, whose UTF-8 form is C2 A9, so the value is longer than the input.
    EXPECT_EQ(parser.parse("\xA9", "UTF8_CONT"), GrammarValue("\xC2\xA9"));
}

TEST(GrammarEngineTest, TextsOfMalformedUtf8FailTheParse) {
    GrammarParser parser;
    parser.parse("ab\xC3", "quoted_string");
    EXPECT_FALSE(parser.success());
    // The FF byte cannot occur in UTF-8, and it spoils the whole text although the bytes before it
    // are well formed.
    parser.parse("\"caf\xC3\xA9\xFF\"", "quoted_string");
    EXPECT_FALSE(parser.success());
    // A five-byte sequence, while UTF-8 ends at four. The message names the encoding instead of
    // listing expected characters.
    parser.parse("\"\xF8\x88\x80\x80\x80\"", "quoted_string");
    ASSERT_FALSE(parser.success());
    EXPECT_EQ(parser.errors().at(0).message, "Malformed UTF-8 in the text");
}

TEST(GrammarEngineTest, WholeInputOptionRejectsWhatFollowsTheMatch) {
    GrammarParser prefix;
    // Without the option a match of the first nine bytes is enough and " x" is ignored.
    prefix.parse("sip:bob@h x", "SIP_URI");
    EXPECT_TRUE(prefix.success());

    GrammarParser whole({.whole_input = true});
    whole.parse("sip:bob@h x", "SIP_URI");
    ASSERT_FALSE(whole.success());
    // The error points to the first byte left over: "sip:bob@h" is nine bytes long, so that is 9.
    EXPECT_EQ(whole.errors().at(0).position, 9);
    EXPECT_NE(whole.errors().at(0).message.find("end of input"), std::string::npos);
    // Reuses the parser after its failure; the earlier error must not stick.
    whole.parse("sip:bob@h", "SIP_URI");
    EXPECT_TRUE(whole.success());
}

TEST(GrammarEngineTest, ParseIntReadsDecimalDigitsOnly) {
    // A leading zero is dropped and does not switch to octal.
    EXPECT_EQ(GrammarParser::parseInt("05060"), 5060);
    // The largest signed 64-bit value still fits; one more, in the next line, gives 0. Since 0 is
    // also the result for text that is not a number, a caller cannot tell a failure from a real
    // zero by the result.
    EXPECT_EQ(GrammarParser::parseInt("9223372036854775807"), 9223372036854775807);
    EXPECT_EQ(GrammarParser::parseInt("9223372036854775808"), 0);
    EXPECT_EQ(GrammarParser::parseInt("123456789012345678901234"), 0);
    EXPECT_EQ(GrammarParser::parseInt("12a"), 0);
    // A sign is not a digit, so negative numbers are refused as well.
    EXPECT_EQ(GrammarParser::parseInt("-1"), 0);
    EXPECT_EQ(GrammarParser::parseInt(""), 0);
}

TEST(GrammarEngineTest, RecordIsKeptBetweenParsesOfOneParser) {
    GrammarParser parser;
    parser.parse("Alice <sip:a@h>", "name_addr");
    parser.parse("INVITE", "Method");
    // The second parse set the method and left the name from the first. A caller who wants a clean
    // record needs a new parser.
    EXPECT_EQ(parser.data().display_name, "Alice");
    EXPECT_EQ(parser.data().method_str, "INVITE");
}

struct CorpusEntry {
    const char* rule;
    const char* text;
};

// A parse that fails is run again to report its failure; the second run must leave the record as
// one run leaves it (no entry added twice) and report what one run reports. A parser whose record
// already holds values makes the one run that reporting from the start gives.
TEST(GrammarEngineTest, AFailedParseLeavesWhatOneRunLeaves) {
    // Most of these fail late, after the rule has already stored something. In the Contact line
    // two addresses are complete before the third lacks its closing bracket, so a second run that
    // did not start afresh would list them twice.
    const CorpusEntry failing[] = {
        {"Contact", "<sip:a@h1>;q=0.5, \"B\" <sip:b@h2>, <sip:c@h3"},
        {"Via", "SIP/2.0/WSS pbx.example.com;branch=z9hG4bK1;received=1.2.3.4;rport=x@"},
        {"From", "Alice <sip:alice@atlanta.com>;tag=1928;x=\"open"},
        {"quoted_string", "\"caf\xC3\xA9\xFF\""},
    };
    for (const CorpusEntry& entry : failing) {
        SCOPED_TRACE(std::string(entry.rule) + " on " + entry.text);
        GrammarParser fresh({.whole_input = true});
        GrammarParser reporting({.whole_input = true});
        // The returned record is not used. Asking for it before the parse is what makes this
        // parser report from the start, in a single run.
        reporting.data();
        fresh.parse(entry.text, entry.rule);
        reporting.parse(entry.text, entry.rule);
        ASSERT_FALSE(fresh.success());
        ASSERT_FALSE(reporting.success());
        EXPECT_EQ(fresh.cursor(), reporting.cursor());
        // The records must agree although both parses failed, so what was stored before the
        // failure counts too.
        EXPECT_EQ(fresh.data(), reporting.data());
        // Running twice must not report the failure twice.
        ASSERT_EQ(fresh.errors().size(), 1u);
        EXPECT_EQ(fresh.errors()[0].position, reporting.errors().at(0).position);
        EXPECT_EQ(fresh.errors()[0].message, reporting.errors().at(0).message);
    }
}

// The memo only saves work: with it and without it every rule gives the same value, ends at the
// same place and leaves the same record.
const CorpusEntry kCorpus[] = {
    {"SIP_URI", "sip:alice@atlanta.com;transport=tcp?subject=hi&subject=there"},
    {"SIP_URI", "sips:+1-212-555-1212:1234@gateway.com;user=phone;method=INVITE;ttl=12"},
    {"SIP_URI", "sip:[2001:db8::10]:5070;maddr=[::1];lr"},
    {"SIP_URI", "sip:proxy:5060;lrx;Transport=TCPX"},
    {"SIP_URI", "sip:256.1.1.1:99999;foo=;x=%41"},
    {"SIP_URI", "sip:alice%40home@a.b.;ttl=1234"},
    {"SIP_URI", "tel:+15551234"},
    {"name_addr", "\"Bob \\\"B\\\"\" <sips:bob@biloxi.com;lr>"},
    {"name_addr", "Lee \t M.\r\n  Calico <sip:lee@h:5060?X=1>"},
    {"name_addr", "Dr. J. Doe <sip:jdoe@h"},
    {"name_addr", "  <sip:carol@chicago.com>;tag=1"},
    {"name_addr", "Caf\xC3\xA9 <sip:c@h>"},
    {"display_name", "  \"Caf\xC3\xA9 \\\\ x\" "},
    {"host", "a.b.1"},
    {"host", "1.2.3.4.a"},
    {"hostport", "[::ffff:1.2.3.4]:5060"},
    {"IPv6address", "1:2:3:4:5:6:1.2.3.4"},
    {"IPv6address", "1:2::3:4"},
    {"IPv6reference", "[1:2:3:4:5:6:7:8:9]"},
    {"sent_by", "Pbx.Example.com : 5061"},
    {"generic_param", "branch=z9hG4bK-1;received=[::1]"},
    {"generic_param", "x = \"quoted \\\" value\""},
    {"quoted_string_clean", " \"a\r\n b\""},
    {"Method", "INVITEX"},
    {"tag_param", "TAG = AbC"},
    {"SIP_Version", "sip/20.01"},
    {"LWS", "  \r\nx"},
    {"m_subtype", "x-custom"},
};

TEST(GrammarEngineTest, MemoOnAndOffGiveTheSameResults) {
    for (const CorpusEntry& entry : kCorpus) {
        GrammarParser with_memo;
        // The memo is on by default and switched off here, so every rule is worked out again each
        // time it is tried.
        GrammarParser without_memo({.memo = false});
        GrammarValue memo_value = with_memo.parse(entry.text, entry.rule).detached();
        GrammarValue plain_value = without_memo.parse(entry.text, entry.rule).detached();
        SCOPED_TRACE(std::string(entry.rule) + " on " + entry.text);
        // The corpus holds texts that match as well as texts that do not, such as "tel:+15551234"
        // under SIP_URI, so success itself has to be compared.
        EXPECT_EQ(with_memo.success(), without_memo.success());
        EXPECT_EQ(with_memo.cursor(), without_memo.cursor());
        EXPECT_EQ(memo_value, plain_value);
        EXPECT_EQ(with_memo.data(), without_memo.data());
        if (!with_memo.success()) {
            // Compares the place of the failure, not its wording.
            EXPECT_EQ(with_memo.errors().at(0).position, without_memo.errors().at(0).position);
        }
    }
}

// A parser whose record holds values before the parse reports from the start, on the tables that
// keep every rule call; a fresh one runs quietly first, on tables that skip calls of rules
// without a memo. Both give the same outcome.
TEST(GrammarEngineTest, QuietAndReportingRunsGiveTheSameResults) {
    for (const CorpusEntry& entry : kCorpus) {
        SCOPED_TRACE(std::string(entry.rule) + " on " + entry.text);
        // Both parsers are new for each entry: a record left over from an earlier text would turn
        // the quiet one into a reporting one.
        GrammarParser quiet;
        GrammarParser reporting;
        reporting.data();
        // Gets both parsers before they have parsed anything, together with the text and the rule.
        // The call to data() above therefore has to come first.
        testing::expectSameOutcome(quiet, reporting, entry.text, entry.rule);
    }
}

}  // namespace
}  // namespace ortane
