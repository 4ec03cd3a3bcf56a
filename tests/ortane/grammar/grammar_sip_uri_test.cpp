/*
 * Checks how the SIP_URI rule turns text into a URI object and what it leaves in the parser's
 * record. The rule gathers scheme, user, host, port, parameters and headers in the record, builds
 * the URI from them and clears them again. One table lists accepted texts with the parts of the
 * resulting URI, and another lists rejected texts with their error message. The tests at the end
 * cover state that outlives a URI: a password left behind, a parser used twice, and a method
 * stored beforehand.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "ortane/grammar/grammar.h"
#include "ortane/grammar/grammar_parser.h"
#include "ortane/grammar/uri.h"

namespace ortane {
namespace {

// The expected fields hold the values after normalizing, not the pieces as written.
struct UriCase {
    const char* text;
    int end;  // bytes the URI takes
    const char* scheme;
    // Percent escapes are decoded here, so "alice%40home" is expected as "alice@home". None means
    // the URI has no user part.
    std::optional<std::string> user;
    const char* host;
    // None when the text has no port; the default port of the scheme is not filled in.
    std::optional<int> port;
    ParameterList parameters;
    // One entry for each header name, holding the list of its values.
    HeaderList headers;
};

void PrintTo(const UriCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\"";
}

class SipUriTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(SipUriTest, BuildsTheUriAndClearsItsPieces) {
    const UriCase& c = GetParam();
    GrammarParser parser;
    GrammarValue value = parser.parse(c.text, "SIP_URI");
    // The streamed message is evaluated only when the assertion fails, so at(0) is not reached
    // after a match, when there may be no error to read.
    ASSERT_TRUE(parser.success()) << parser.errors().at(0).message;
    EXPECT_EQ(parser.cursor(), c.end);
    const URI* uri = value.asUri();
    ASSERT_NE(uri, nullptr);
    EXPECT_EQ(uri->scheme(), c.scheme);
    EXPECT_EQ(uri->user(), c.user);
    EXPECT_EQ(uri->host(), c.host);
    EXPECT_EQ(uri->port(), c.port);
    EXPECT_EQ(uri->parameters(), c.parameters);
    EXPECT_EQ(uri->headers(), c.headers);

    // The built URI stays in the record, but the pieces it was made from must be gone. A piece
    // left behind could be taken for part of the next URI.
    const ParsedData& data = parser.data();
    EXPECT_EQ(data.uri, *uri);
    EXPECT_FALSE(data.scheme || data.user || data.host || data.host_type || data.port);
    EXPECT_TRUE(data.uri_params.empty());
    EXPECT_TRUE(data.rare().uri_headers.empty());
}

const std::nullopt_t none = std::nullopt;

// Scheme, host and the values of "transport" and "user" are lower-cased, while the user part keeps
// its case. Parameter names ignore case and the last value wins, so "a=1;A=2" gives 2. Headers of
// one name are gathered under one spelling, and their values keep their escapes. Parameters can
// match in part: "ttl=1234" takes three digits and ends at 13, "lrx=1" ends after "lr" at 8, and
// "foo=" ends before its "=" at 9. A password is read but is not part of the user.
INSTANTIATE_TEST_SUITE_P(
    Uris, SipUriTest,
    ::testing::Values(
        UriCase{"sip:alice@proxy", 15, "sip", "alice", "proxy", none, {}, {}},
        UriCase{"SIPS:Bob@Proxy:5061", 19, "sips", "Bob", "proxy", 5061, {}, {}},
        UriCase{"sip:alice%40home@h", 18, "sip", "alice@home", "h", none, {}, {}},
        UriCase{"sip:+1555@h", 11, "sip", "+1555", "h", none, {}, {}},
        UriCase{"sip:%C3%A9@h", 12, "sip", "\xC3\xA9", "h", none, {}, {}},
        UriCase{"sip:proxy:5060", 14, "sip", none, "proxy", 5060, {}, {}},
        UriCase{"sip:h;transport=TCP;lr",
                22,
                "sip",
                none,
                "h",
                none,
                {{"transport", "tcp"}, {"lr", none}},
                {}},
        UriCase{"sip:h;Transport=TCP", 19, "sip", none, "h", none, {{"transport", "tcp"}}, {}},
        UriCase{"sip:h;transport=WS", 18, "sip", none, "h", none, {{"transport", "ws"}}, {}},
        UriCase{"sip:h;user=Phone", 16, "sip", none, "h", none, {{"user", "phone"}}, {}},
        UriCase{"sip:h;User=PHONE", 16, "sip", none, "h", none, {{"user", "phone"}}, {}},
        UriCase{"sip:h;ttl=5", 11, "sip", none, "h", none, {{"ttl", "5"}}, {}},
        UriCase{"sip:h;ttl=1234", 13, "sip", none, "h", none, {{"ttl", "123"}}, {}},
        UriCase{"sip:alice@proxy;maddr=10.0.0.1",
                30,
                "sip",
                "alice",
                "proxy",
                none,
                {{"maddr", "10.0.0.1"}},
                {}},
        // A host kept as written is lower-cased by the URI, even when a later host was not.
        UriCase{"sip:[2001:DB8::1]", 17, "sip", none, "[2001:db8::1]", none, {}, {}},
        UriCase{"sip:[2001:DB8::1];maddr=proxy",
                29,
                "sip",
                none,
                "[2001:db8::1]",
                none,
                {{"maddr", "proxy"}},
                {}},
        UriCase{"sip:h;transport", 15, "sip", none, "h", none, {{"transport", none}}, {}},
        UriCase{"sip:h;foo=", 9, "sip", none, "h", none, {{"foo", none}}, {}},
        UriCase{"sip:h;lrx=1", 8, "sip", none, "h", none, {{"lr", none}}, {}},
        UriCase{"sip:h;transport=tcpx", 19, "sip", none, "h", none, {{"transport", "tcp"}}, {}},
        UriCase{"sip:h;Transport=TCPX", 19, "sip", none, "h", none, {{"transport", "tcp"}}, {}},
        // A value that is no token leaves the transport to the generic parameter, lower-cased too.
        UriCase{"sip:h;Transport=[X]", 19, "sip", none, "h", none, {{"transport", "[x]"}}, {}},
        UriCase{"sip:h;a=1;A=2;b", 15, "sip", none, "h", none, {{"a", "2"}, {"b", none}}, {}},
        UriCase{"sip:h?Subject=hi&subject=there",
                30,
                "sip",
                none,
                "h",
                none,
                {},
                {{"Subject", {"hi", "there"}}}},
        UriCase{"sip:h?X=%41", 11, "sip", none, "h", none, {}, {{"X", {"%41"}}}},
        UriCase{"sip:h;method=REFER", 18, "sip", none, "h", none, {{"method", "REFER"}}, {}},
        // RFC 3261 section 19.1.3
        UriCase{"sip:alice:secretword@atlanta.com;transport=tcp",
                46,
                "sip",
                "alice",
                "atlanta.com",
                none,
                {{"transport", "tcp"}},
                {}},
        UriCase{"sips:alice@atlanta.com?subject=project%20x&priority=urgent",
                58,
                "sips",
                "alice",
                "atlanta.com",
                none,
                {},
                {{"Subject", {"project%20x"}}, {"Priority", {"urgent"}}}},
        UriCase{"sip:+1-212-555-1212:1234@gateway.com;user=phone",
                47,
                "sip",
                "+1-212-555-1212",
                "gateway.com",
                none,
                {{"user", "phone"}},
                {}},
        UriCase{"sips:1212@gateway.com", 21, "sips", "1212", "gateway.com", none, {}, {}},
        UriCase{"sip:alice@192.0.2.4", 19, "sip", "alice", "192.0.2.4", none, {}, {}},
        UriCase{"sip:atlanta.com;method=REGISTER?to=alice%40atlanta.com",
                54,
                "sip",
                none,
                "atlanta.com",
                none,
                {{"method", "REGISTER"}},
                {{"To", {"alice%40atlanta.com"}}}},
        UriCase{"sip:alice;day=tuesday@atlanta.com",
                33,
                "sip",
                "alice;day=tuesday",
                "atlanta.com",
                none,
                {},
                {}},
        // RFC 4475
        UriCase{"sip:%61lice@atlanta.com;transport=TCP",
                37,
                "sip",
                "alice",
                "atlanta.com",
                none,
                {{"transport", "tcp"}},
                {}},
        UriCase{"sip:sips%3Auser%40example.com@example.net",
                41,
                "sip",
                "sips:user@example.com",
                "example.net",
                none,
                {},
                {}},
        UriCase{"sip:vivekg@chair-dnrc.example.com;unknownparam",
                46,
                "sip",
                "vivekg",
                "chair-dnrc.example.com",
                none,
                {{"unknownparam", none}},
                {}},
        UriCase{"sip:[2001:db8::10]:5070", 23, "sip", none, "[2001:db8::10]", 5070, {}, {}},
        UriCase{"sip:user@[2001:db8::10];lr",
                26,
                "sip",
                "user",
                "[2001:db8::10]",
                none,
                {{"lr", none}},
                {}},
        // a prefix is enough: what follows the URI is not looked at
        UriCase{"sip:bob@pbx>;tag=1", 11, "sip", "bob", "pbx", none, {}, {}}));

struct RejectedUri {
    const char* text;
    // Compared word for word, so a change to the wording in the grammar needs the same change
    // here.
    const char* message;
};

void PrintTo(const RejectedUri& c, std::ostream* os) {
    *os << "\"" << c.text << "\"";
}

class RejectedSipUriTest : public ::testing::TestWithParam<RejectedUri> {};

// A failed parse comes back as a result to inspect and not as an exception. It must carry exactly
// one error, and that check is fatal because the next line reads the first entry.
TEST_P(RejectedSipUriTest, FailsAsAValueWithItsReason) {
    GrammarResult result = Grammar::parse(GetParam().text, "SIP_URI");
    ASSERT_FALSE(result.ok());
    ASSERT_EQ(result.errors().size(), 1u);
    EXPECT_EQ(result.errors()[0].message, GetParam().message);
}

// Both percent cases are well-formed escapes whose bytes are not valid UTF-8: FF never occurs in
// it, and C3 needs a second byte after it. "%C3%A9" in the table above has that byte and is
// accepted. The messages also tell the end of the text from an unexpected character.
INSTANTIATE_TEST_SUITE_P(
    Rejected, RejectedSipUriTest,
    ::testing::Values(RejectedUri{"tel:+1555", "Expected uri_scheme but found 't'"},
                      RejectedUri{"sip:%FF@h", "Malformed percent escape in the user part"},
                      RejectedUri{"sip:%C3@h", "Malformed percent escape in the user part"},
                      RejectedUri{"sip:", "Unexpected end of file"},
                      RejectedUri{"sip:@h", "Unexpected '@'"},
                      RejectedUri{"", "Expected uri_scheme but found end of file"}));

TEST(SipUriRulesTest, PasswordStaysInTheRecordWhenTheUserPartIsGivenUp) {
    GrammarParser parser;
    parser.parse("sip:proxy:5060", "SIP_URI");
    ASSERT_TRUE(parser.success());
    // "proxy:5060" is first read as user and password. As no "@" follows, that reading is dropped
    // and the same text is read as host and port, but the password stays stored. A stored password
    // is therefore no sign that the URI had one.
    EXPECT_EQ(parser.data().rare().password, "5060");
}

TEST(SipUriRulesTest, OneUriNeverInheritsTheHeadersOfAnEarlierOne) {
    GrammarParser parser;
    parser.parse("sip:a@h?X=1", "SIP_URI");
    // The same parser is used on purpose, since a new one would have no headers to inherit.
    GrammarValue second = parser.parse("sip:b@h", "SIP_URI");
    ASSERT_NE(second.asUri(), nullptr);
    EXPECT_TRUE(second.asUri()->headers().empty());
}

TEST(SipUriRulesTest, InsideAnotherRuleTheUriIsReadFromTheRecord) {
    GrammarParser parser;
    GrammarValue value = parser.parse("<sip:bob@pbx;lr>", "name_addr");
    ASSERT_TRUE(parser.success());
    // The value belongs to the outer rule and is no URI, so a caller has to take the URI from the
    // record.
    EXPECT_EQ(value.asUri(), nullptr);
    ASSERT_TRUE(parser.data().uri);
    EXPECT_EQ(parser.data().uri->host(), "pbx");
    EXPECT_TRUE(parser.data().uri->hasParam("lr"));
}

TEST(SipUriRulesTest, MethodParameterLeavesTheRecordsMethod) {
    GrammarParser parser;
    // Set before the parse to stand for a request line already read. The "method" parameter of a
    // URI is kept among the URI's parameters and must not replace it.
    parser.data().method_str = "INVITE";
    parser.parse("sip:h;method=REFER", "SIP_URI");
    EXPECT_EQ(parser.data().method_str, "INVITE");
}

TEST(SipUriRulesTest, AddrSpecTakesNoParameters) {
    GrammarParser parser;
    parser.parse("sip:alice@proxy;tag=1", "SIP_URI_noparams");
    ASSERT_TRUE(parser.success());
    // The rule stops before the ";", at 15, and so leaves ";tag=1" to whatever rule reads the
    // parameters of the header.
    EXPECT_EQ(parser.cursor(), 15);
    ASSERT_TRUE(parser.data().uri);
    EXPECT_TRUE(parser.data().uri->parameters().empty());
}

}  // namespace
}  // namespace ortane
