/*
 * Feeds SIP header values such as Call-ID, Content-Type, Subject and CSeq to single start rules of
 * the grammar and checks what comes back. Each ValueCase row runs through both ValueHeaderTest
 * bodies: one compares outcome, value and stopping point, the other compares parsing with and
 * without the memo. CSeq has a table of its own because its result is the parser's shared record
 * instead of a plain value. The remaining tests look at what rules leave in that record, at
 * malformed UTF-8, at media type comparison and at turning borrowed text into owned text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "grammar_test_support.h"
#include "ortane/grammar/grammar.h"
#include "ortane/grammar/grammar_parser.h"
#include "ortane/grammar/uri.h"
#include "ortane/grammar/value_header_media_type.h"

namespace ortane {
namespace {

// A default-constructed value. It stands for "no value" in rows that match without producing one,
// such as an empty Supported, and fills the value field of rows that must fail, where it is not
// compared.
const GrammarValue null;

// A start rule on a header value: whether it matches, the value it gives and where it stops.
struct ValueCase {
    const char* rule;
    std::string text;
    bool matches;
    GrammarValue value;
    // Byte offset of the parser's cursor after a match. It is smaller than the text length when
    // the rule leaves a rest unread: "12abc" as Content_Length ends at 2. Rows that must fail give
    // 0 here, but it is not compared for them.
    int end;
};

// gtest finds this overload through the namespace of ValueCase and prints the parameter with it,
// so it has to stay in the same namespace as the type.
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.rule << " \"" << c.text << "\"";
}

class ValueHeaderTest : public ::testing::TestWithParam<ValueCase> {};

// A rule may succeed on just the front of the text, so success alone says little: "abc def"
// succeeds as Call_ID with the value "abc". The cursor check is what tells a full match from a
// shorter one.
TEST_P(ValueHeaderTest, GivesTheValueOfTheLongestMatch) {
    const ValueCase& c = GetParam();
    GrammarParser parser;
    GrammarValue value = parser.parse(c.text, c.rule).detached();
    ASSERT_EQ(parser.success(), c.matches);
    if (c.matches) {
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(parser.cursor(), c.end);
    }
}

// The memo only saves work: with and without it each input gives the same outcome and record.
TEST_P(ValueHeaderTest, GivesTheSameResultWithoutTheMemo) {
    const ValueCase& c = GetParam();
    testing::expectSameWithAndWithoutMemo(c.text, c.rule);
}

// Twenty digits, one more than the largest signed 64-bit number has, so the value cannot fit.
const std::string twenty_nines(20, '9');

// The part after "@" is optional but must hold a word: "abc@" falls back to "abc" and stops at 3,
// before the "@". A second "@" ends the match in the same way, so "a@b@c" gives "a@b". Leading
// white space is not skipped, and " abc" fails.
INSTANTIATE_TEST_SUITE_P(
    CallId, ValueHeaderTest,
    ::testing::Values(
        ValueCase{"Call_ID", "a84b4c76e66710@pc33", true, "a84b4c76e66710@pc33", 19},
        ValueCase{"Call_ID", "abc def", true, "abc", 3},
        ValueCase{"Call_ID", "abc@", true, "abc", 3}, ValueCase{"Call_ID", "a@b@c", true, "a@b", 3},
        ValueCase{"Call_ID", "<{x}>\"`\\[]?:/()@h", true, "<{x}>\"`\\[]?:/()@h", 17},
        ValueCase{"Call_ID", "", false, null, 0}, ValueCase{"Call_ID", "@pc33", false, null, 0},
        ValueCase{"Call_ID", " abc", false, null, 0}, ValueCase{"word", "x;y", true, "x", 1}));

// Leading zeros are allowed ("007" gives 7). 9223372036854775807 is the largest number kept; a
// longer run of digits still matches and is read to its end, but gives 0, as the twenty nines do
// with the cursor at 20. Signs and leading spaces fail, and so does a date in Expires.
INSTANTIATE_TEST_SUITE_P(Integers, ValueHeaderTest,
                         ::testing::Values(ValueCase{"Content_Length", "0", true, 0, 1},
                                           ValueCase{"Content_Length", "007", true, 7, 3},
                                           ValueCase{"Content_Length", "12abc", true, 12, 2},
                                           ValueCase{"Content_Length", twenty_nines, true, 0, 20},
                                           ValueCase{"Content_Length", "9223372036854775807", true,
                                                     std::int64_t{9223372036854775807}, 19},
                                           ValueCase{"Content_Length", "", false, null, 0},
                                           ValueCase{"Content_Length", " 12", false, null, 0},
                                           ValueCase{"Content_Length", "x", false, null, 0},
                                           ValueCase{"Content_Length", "-1", false, null, 0},
                                           ValueCase{"Max_Forwards", "70", true, 70, 2},
                                           ValueCase{"Max_Forwards", "", false, null, 0},
                                           ValueCase{"Expires", "3600", true, 3600, 4},
                                           ValueCase{"Expires", "3600;x", true, 3600, 4},
                                           ValueCase{"Expires", "Thu, 01 Dec 1994", false, null, 0},
                                           ValueCase{"Min_Expires", "90", true, 90, 2},
                                           ValueCase{"delta_seconds", "4294967296", true,
                                                     std::int64_t{4294967296}, 10}));

// The whole header keeps its text as written, inner spaces and letter case included, but without
// what follows the last complete parameter: the trailing space in the second row leaves the cursor
// at 33 of 34, and a lone ";" stays unread. The smaller type rules behave differently, giving
// their keywords in lower case, so "AUDIO" becomes "audio", while a quoted m_value keeps its
// quotes.
INSTANTIATE_TEST_SUITE_P(
    ContentType, ValueHeaderTest,
    ::testing::Values(ValueCase{"Content_Type", "application/sdp", true, "application/sdp", 15},
                      ValueCase{"Content_Type", "Application/SDP ; charset = utf-8 ", true,
                                "Application/SDP ; charset = utf-8", 33},
                      ValueCase{"Content_Type", "application/sdp;", true, "application/sdp", 15},
                      ValueCase{"Content_Type", "application / sdp", true, "application / sdp", 17},
                      ValueCase{"Content_Type", "multipart/mixed;boundary=\"unique; boundary\"",
                                true, "multipart/mixed;boundary=\"unique; boundary\"", 43},
                      ValueCase{"Content_Type", "message/sipfrag;version=2.0", true,
                                "message/sipfrag;version=2.0", 27},
                      ValueCase{"Content_Type", "x-audio/x", true, "x-audio/x", 9},
                      ValueCase{"Content_Type", "vnd.acme/x;a=1;b", true, "vnd.acme/x;a=1", 14},
                      // a type keyword at the start of a longer token ends the type there
                      ValueCase{"Content_Type", "video2/x", false, null, 0},
                      ValueCase{"Content_Type", "Audio2/x", false, null, 0},
                      ValueCase{"Content_Type", "audiox2/x", false, null, 0},
                      ValueCase{"Content_Type", "application", false, null, 0},
                      ValueCase{"Content_Type", "/sdp", false, null, 0},
                      ValueCase{"Content_Type", "", false, null, 0},
                      ValueCase{"discrete_type", "AUDIO", true, "audio", 5},
                      ValueCase{"discrete_type", "vnd.x", true, "vnd.x", 5},
                      ValueCase{"composite_type", "Multipart", true, "multipart", 9},
                      ValueCase{"m_value", "\"a b\"", true, "\"a b\"", 5},
                      ValueCase{"m_value", "utf-8", true, "utf-8", 5},
                      ValueCase{"m_value", "\"open", false, null, 0}));

// A list value has two items: the first element, then a list of separator and element pairs.
// "timer, replaces" gives "timer" and one pair of "," and "replaces", with the white space around
// the comma dropped; a single token gives an empty second list. Supported may be empty and so
// matches ",timer" at 0 with no value, while Require needs a token. In Content_Disposition a
// handling parameter shows up as a list of three texts, but a generic one such as "foo" leaves
// null there because it goes into the record.
INSTANTIATE_TEST_SUITE_P(
    TokenLists, ValueHeaderTest,
    ::testing::Values(
        ValueCase{"Supported", "", true, null, 0},
        ValueCase{"Supported", "timer, replaces", true,
                  GrammarList{"timer", GrammarList{GrammarList{",", "replaces"}}}, 15},
        ValueCase{"Supported", "timer,,", true, GrammarList{"timer", GrammarList{}}, 5},
        ValueCase{"Supported", ",timer", true, null, 0},
        ValueCase{"Require", "100rel", true, GrammarList{"100rel", GrammarList{}}, 6},
        ValueCase{"Require", "a ,\r\n b", true,
                  GrammarList{"a", GrammarList{GrammarList{",", "b"}}}, 7},
        ValueCase{"Require", "", false, null, 0},
        ValueCase{"Proxy_Require", "foo", true, GrammarList{"foo", GrammarList{}}, 3},
        ValueCase{"Proxy_Require", ",foo", false, null, 0},
        ValueCase{"Content_Encoding", "gzip,deflate", true,
                  GrammarList{"gzip", GrammarList{GrammarList{",", "deflate"}}}, 12},
        ValueCase{"Content_Encoding", "", false, null, 0},
        ValueCase{"Content_Disposition", "Session;Handling=Optional", true,
                  GrammarList{"session", GrammarList{GrammarList{
                                             ";", GrammarList{"handling", "=", "optional"}}}},
                  25},
        ValueCase{"Content_Disposition", "render;foo", true,
                  GrammarList{"render", GrammarList{GrammarList{";", null}}}, 10},
        ValueCase{"Content_Disposition", "signal", true, GrammarList{"signal", GrammarList{}}, 6},
        ValueCase{"Content_Disposition", "", false, null, 0},
        ValueCase{"disp_type", "ICON", true, "icon", 4},
        ValueCase{"handling_param", "handling=x-later", true,
                  GrammarList{"handling", "=", "x-later"}, 16},
        ValueCase{"handling_param", "handling", false, null, 0}));

// Ends are counted in bytes: the accented letter takes two and the last symbol three, which makes
// 9. Trailing white space is left unread, folded lines keep their line break, and a leading space
// or empty text matches with no value. The last row shows the character rule alone: it takes each
// byte as a code point of its own, so C3 A9 comes back as U+00C3 and U+00A9, each encoded in two
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Subject, ValueHeaderTest,
    ::testing::Values(
        ValueCase{"Subject", "Lunch  plans ", true, "Lunch  plans", 12},
        ValueCase{"Subject", "Need more boxes\r\n\tfor the move", true,
                  "Need more boxes\r\n\tfor the move", 30},
        ValueCase{"Subject", "Caf\xC3\xA9 \xE2\x98\x95", true, "Caf\xC3\xA9 \xE2\x98\x95", 9},
        ValueCase{"Subject", "", true, null, 0}, ValueCase{"Subject", " Lunch", true, null, 0},
        ValueCase{"Subject", "a\x01z", true, "a", 1},
        ValueCase{"TEXT_UTF8_TRIM", "", false, null, 0},
        ValueCase{"TEXT_UTF8char", "\xC3\xA9", true, GrammarList{"\xC3\x83", "\xC2\xA9"}, 2}));

// Header values of the torture-test messages of RFC 4475 that these rules read.
INSTANTIATE_TEST_SUITE_P(
    TortureMessages, ValueHeaderTest,
    ::testing::Values(ValueCase{"Call_ID", "0ha0isndaksdj@192.0.2.1", true,
                                "0ha0isndaksdj@192.0.2.1", 23},
                      ValueCase{"Max_Forwards", "0068", true, 68, 4},
                      ValueCase{"Max_Forwards", "300", true, 300, 3},
                      ValueCase{"Content_Length", "-999", false, null, 0},
                      ValueCase{"Content_Length", "18446744073709551616", true, 0, 20},
                      ValueCase{"Expires", "10000000000000000000", true, 0, 20},
                      ValueCase{"Expires", "Fri, 01 Jan 2010 16:00:00 EST", false, null, 0},
                      ValueCase{"Content_Type", "multipart/mixed;boundary=7a9cbec02ceef655", true,
                                "multipart/mixed;boundary=7a9cbec02ceef655", 41},
                      ValueCase{"Content_Type", "application/unknownformat", true,
                                "application/unknownformat", 25}));

struct CSeqCase {
    const char* text;
    bool matches;
    // This field and the two below are compared only when matches is true, so failing rows leave
    // them empty.
    std::optional<std::int64_t> cseq;
    std::optional<std::string> method_str;
    // Empty for a method that parses but has no match in SipMethod, such as PUBLISH; method_str
    // still holds its text.
    std::optional<SipMethod> method;
};

void PrintTo(const CSeqCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\"";
}

class CSeqTest : public ::testing::TestWithParam<CSeqCase> {};

// The result of the CSeq rule is the record itself, so number and method are read from
// parser.data() after the parse.
TEST_P(CSeqTest, StoresTheNumberAndTheMethod) {
    const CSeqCase& c = GetParam();
    GrammarParser parser;
    GrammarValue value = parser.parse(c.text, "CSeq");
    ASSERT_EQ(parser.success(), c.matches);
    if (c.matches) {
        // Compares pointers, not contents: the value has to refer to the parser's own record and
        // not to a copy of it.
        EXPECT_EQ(value.asParsedData(), parser.sharedData());
        EXPECT_EQ(parser.data().cseq, c.cseq);
        EXPECT_EQ(parser.data().method_str, c.method_str);
        EXPECT_EQ(parser.data().method(), c.method);
    }
}

// method_str keeps the letter case of the input, while the lookup of the method ignores it, as
// "4711 invite" shows. 4294967296 is 2 to the power of 32 and checks that the number is not cut to
// 32 bits; numbers beyond 64 bits give 0 and still match. White space between number and method is
// required and may be a tab or a folded line.
INSTANTIATE_TEST_SUITE_P(
    CSeqValues, CSeqTest,
    ::testing::Values(
        CSeqCase{"4711 INVITE", true, 4711, "INVITE", SipMethod::INVITE},
        CSeqCase{"4711 invite", true, 4711, "invite", SipMethod::INVITE},
        CSeqCase{"1 \r\n BYE", true, 1, "BYE", SipMethod::BYE},
        CSeqCase{"0000000002\tREGISTER", true, 2, "REGISTER", SipMethod::REGISTER},
        CSeqCase{"4294967296 ACK", true, 4294967296, "ACK", SipMethod::ACK},
        CSeqCase{"99999999999999999999 BYE", true, 0, "BYE", SipMethod::BYE},
        CSeqCase{"7 PUBLISH", true, 7, "PUBLISH", std::nullopt},
        CSeqCase{"0009\r\n  INVITE", true, 9, "INVITE", SipMethod::INVITE},
        CSeqCase{"139122385 !interesting-Method0123456789_*+`.%indeed'~", true, 139122385,
                 "!interesting-Method0123456789_*+`.%indeed'~", std::nullopt},
        CSeqCase{"36893488147419103232 REGISTER", true, 0, "REGISTER", SipMethod::REGISTER},
        CSeqCase{"4711INVITE", false, {}, {}, {}}, CSeqCase{" 4711 INVITE", false, {}, {}, {}},
        CSeqCase{"4711 ", false, {}, {}, {}}, CSeqCase{"INVITE 4711", false, {}, {}, {}}));

// These rules hand back their integer as the value, so after the parse the record must still equal
// a default-constructed one.
TEST(ValueHeaderRulesTest, IntegerHeadersLeaveTheRecordAlone) {
    for (const char* rule : {"Expires", "Min_Expires", "Content_Length", "Max_Forwards"}) {
        GrammarParser parser;
        parser.parse("3600", rule);
        ASSERT_TRUE(parser.success()) << rule;
        EXPECT_EQ(parser.data(), ParsedData{}) << rule;
    }
}

// A handling parameter must not turn up among the generic ones, whatever its letter case. Generic
// names are found in lower case, so "FOO" answers to "foo", and a quoted value keeps its quotes.
TEST(ValueHeaderRulesTest, DispositionStoresOnlyGenericParameters) {
    struct Case {
        const char* text;
        std::optional<std::string> foo;
    };
    for (const Case& c :
         {Case{"session;handling=optional", std::nullopt},
          Case{"Session;Handling=optional", std::nullopt}, Case{"session;foo=bar", "bar"},
          Case{"session;handling=required;FOO=\"q\"", "\"q\""}}) {
        GrammarParser parser;
        parser.parse(c.text, "Content_Disposition");
        ASSERT_TRUE(parser.success()) << c.text;
        EXPECT_FALSE(parser.data().params.contains("handling")) << c.text;
        // find gives a null pointer when the parameter is absent, which the next line turns into
        // nullopt.
        const ParamValue* foo = parser.data().params.find("foo");
        EXPECT_EQ(foo ? paramText(*foo) : std::nullopt, c.foo) << c.text;
    }
}

// Bytes that the character rules take but that are no well-formed UTF-8 fail the parse.
TEST(ValueHeaderRulesTest, MalformedUtf8FailsInsteadOfGivingText) {
    struct Case {
        const char* rule;
        const char* text;
    };
    // C0 AF and C1 BF are overlong encodings, two bytes for a character that fits in one, and F8
    // would begin a five-byte sequence, which UTF-8 does not have. The third case puts such bytes
    // inside a quoted parameter, so the check has to reach text within Content_Type as well.
    for (const Case& c :
         {Case{"Subject", "over\xC0\xAFlong"}, Case{"Subject", "\xF8\x88\x80\x80\x80"},
          Case{"Content_Type", "text/plain;x=\"\xC1\xBF\""}}) {
        GrammarResult result = Grammar::parse(c.text, c.rule);
        EXPECT_FALSE(result.ok()) << c.text;
    }
}

// mediaTypeOf gives type and subtype in lower case without parameters or surrounding spaces, and
// nothing when the text is not one complete content type: "application/sdp, text/html" has no
// media type. The comparison is on the full subtype, so "application/sdpx" is a different type.
TEST(MediaTypeTest, ComparesTypeAndSubtypeIgnoringCaseAndParameters) {
    struct Case {
        const char* content_type;
        std::optional<std::string> media_type;
    };
    for (const Case& c :
         {Case{"application/sdp", "application/sdp"}, Case{"Application/SDP", "application/sdp"},
          Case{" application/sdp; charset=utf-8 ", "application/sdp"},
          Case{"application / sdp ;a=\"x;y\"", "application/sdp"},
          Case{"APPLICATION/DTMF-Relay", "application/dtmf-relay"},
          Case{"application/sdp, text/html", std::nullopt},
          Case{"application/sdpx", "application/sdpx"}, Case{"application", std::nullopt},
          Case{"", std::nullopt}}) {
        EXPECT_EQ(mediaTypeOf(c.content_type), c.media_type) << c.content_type;
        // The wanted type is given in mixed case to check that its case is ignored too. An empty
        // optional never equals a string, so inputs without a media type expect false.
        EXPECT_EQ(hasMediaType(c.content_type, "Application/Sdp"),
                  c.media_type == "application/sdp")
            << c.content_type;
    }
}

// The value mixes borrowed text at the top level and inside a nested list with an integer and a
// shared URI, so detach has to go down into lists and leave the other kinds alone.
TEST(GrammarValueDetach, OwnsEveryBorrowedTextInPlaceAndKeepsTheRest) {
    std::string input = "alpha beta";
    const auto uri = std::make_shared<const URI>("sip", "alice", "example.com");
    GrammarValue value(GrammarList{
        GrammarValue(std::string_view(input).substr(0, 5)), GrammarValue(7),
        GrammarValue(GrammarList{std::string_view(input).substr(6)}), GrammarValue(uri)});
    value.detach();
    // Overwrites the characters in place at the same length. A view still pointing into input
    // would now read "xxxxx" instead of "alpha".
    input.assign(input.size(), 'x');

    const GrammarList& items = *value.asList();
    EXPECT_TRUE(std::holds_alternative<std::string>(items[0].v));
    EXPECT_EQ(items[0].asText(), "alpha");
    EXPECT_EQ(items[1].asInteger(), 7);
    const GrammarValue& nested = items[2].asList()->front();
    EXPECT_TRUE(std::holds_alternative<std::string>(nested.v));
    EXPECT_EQ(nested.asText(), "beta");
    // Compares addresses: the value must still refer to the same URI object, not to a copy.
    EXPECT_EQ(items[3].asUri(), uri.get());
}

}  // namespace
}  // namespace ortane
