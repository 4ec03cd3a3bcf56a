/*
 * Checks how URI values are built, changed, printed, compared and parsed from text. The tables
 * pair constructor arguments with the exact string expected, so case folding, escaping and the
 * order of parameters and headers are fixed together. The setter tests start from a small URI and
 * read it back through getters and toString, while the parse tests go from text to value and then
 * through printing to a second value. Each test builds its own URIs, so no state passes between
 * them.
 */
#include "ortane/grammar/uri.h"

#include <gtest/gtest.h>

#include "ortane/base/exceptions.h"

namespace ortane {
namespace {

// The constructor folds the host and parameter names to lower case but keeps the scheme's spelling
// and the parameter values: "SIP" with "HOST" prints as "SIP:host", and {"Transport", "WS"} as
// ";transport=WS". A missing scheme prints as "sip". In the user part a "%" not followed by two
// hex digits is itself escaped, so "100%zz" becomes "100%25zz".
TEST(UriTest, ConstructionAndText) {
    const struct {
        URI uri;
        std::string_view text;
    } cases[] = {
        {URI("sip", "alice", "PBX", 5060, {{"transport", "ws"}, {"lr", std::nullopt}}),
         "sip:alice@pbx:5060;transport=ws;lr"},
        {URI("SIP", std::nullopt, "HOST"), "SIP:host"},
        {URI(std::nullopt, "bob", "example.com"), "sip:bob@example.com"},
        {URI("sips", "alice smith", "h"), "sips:alice%20smith@h"},
        {URI("sip", "+1555", "h"), "sip:+1555@h"},
        {URI("sip", "100%zz", "h"), "sip:100%25zz@h"},
        {URI("sip", std::nullopt, "[2001:DB8::1]", 5061), "sip:[2001:db8::1]:5061"},
        {URI("sip", "a", "h", std::nullopt, {{"Transport", "WS"}}), "sip:a@h;transport=WS"},
        {URI("sip", "a", "h", std::nullopt, {}, {{"call_id", {"abc"}}, {"subject", {"x", "y"}}}),
         "sip:a@h?Call-ID=abc&Subject=x&Subject=y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.uri.toString(), c.text);
    }
}

TEST(UriTest, MissingHostIsAnAssertionError) {
    try {
        // The host is the one part without a default; the scheme, user and port may be left empty,
        // as other cases here do.
        URI("sip", "alice", std::nullopt);
        FAIL() << "no error";
    } catch (const AssertionError& error) {
        EXPECT_STREQ(error.what(), "missing or invalid \"host\" parameter");
    }
}

TEST(UriTest, SchemeSetterLowerCases) {
    URI uri("SIP", std::nullopt, "host");
    // Unlike the constructor, which would print "SIP:host", the setter folds the scheme, so the
    // same argument now reads back as "sip".
    uri.setScheme("SIP");
    EXPECT_EQ(uri.scheme(), "sip");
    uri.setHost("PBX.Example");
    EXPECT_EQ(uri.toString(), "sip:pbx.example");
}

TEST(UriTest, ParametersAreCaseInsensitiveAndKeepTheirPlace) {
    URI uri("sip", "a", "h");
    uri.setParam("Transport", "WS");
    uri.setParam("lr", std::nullopt);
    // A parameter without a name is dropped silently; the printed text further down shows just
    // transport and lr.
    uri.setParam(std::nullopt, "ignored");
    EXPECT_EQ(uri.getParam("transport"), "WS");
    EXPECT_TRUE(uri.hasParam("LR"));
    // getParam gives nullopt both for a parameter without a value and for an absent one, so
    // hasParam is what tells lr from maddr.
    EXPECT_EQ(uri.getParam("lr"), std::nullopt);
    EXPECT_FALSE(uri.hasParam("maddr"));

    // Setting an existing name again replaces its value in the same slot, so transport still
    // prints before lr.
    uri.setParam("TRANSPORT", "tcp");
    EXPECT_EQ(uri.toString(), "sip:a@h;transport=tcp;lr");
    uri.clearParams();
    EXPECT_EQ(uri.toString(), "sip:a@h");
}

TEST(UriTest, ManyGivenParametersMergeAsOneByOne) {
    // Past the size where the list is merged through an index, repeats still keep their first
    // place and their last value, whatever their letter case.
    ParameterList given;
    for (int i = 0; i < 30; ++i) {
        given.emplace_back("P" + std::to_string(i), "a");
    }
    // Both additions repeat earlier names in the other or the same letter case, so 32 given
    // entries merge into 30: slot 3 takes "late" and slot 29 loses its value.
    given.emplace_back("p3", "late");
    given.emplace_back("P29", std::nullopt);
    const URI uri("sip", "a", "h", std::nullopt, given);
    ASSERT_EQ(uri.parameters().size(), 30u);
    EXPECT_EQ(uri.parameters()[3],
              (std::pair<std::string, std::optional<std::string>>("p3", "late")));
    EXPECT_EQ(uri.parameters()[29].first, "p29");
    EXPECT_FALSE(uri.parameters()[29].second);
    EXPECT_EQ(uri.clone().parameters(), uri.parameters());
}

TEST(UriTest, HeadersAreCanonicalAndReplacedWhole) {
    URI uri("sip", "a", "h");
    uri.setHeader("replaces", "abc");
    EXPECT_EQ(uri.getHeader("Replaces"), "abc");
    EXPECT_TRUE(uri.hasHeader("REPLACES"));
    // Setting a header replaces its whole value list; getHeader then reads the first value, while
    // toString writes one name=value pair for each.
    uri.setHeader("subject", std::vector<std::string>{"one", "two"});
    EXPECT_EQ(uri.getHeader("subject"), "one");
    // Replaces is set a second time after Subject, yet it prints first because a replaced header
    // keeps its position.
    uri.setHeader("Replaces", "def");
    EXPECT_EQ(uri.toString(), "sip:a@h?Replaces=def&Subject=one&Subject=two");
    EXPECT_EQ(uri.getHeader("to"), std::nullopt);
    uri.clearHeaders();
    EXPECT_FALSE(uri.hasHeader("replaces"));
}

// Values set by code must not be able to end the header line or the URI part they sit in.
TEST(UriTest, TextEscapesParameterAndHeaderValues) {
    // Separators that would start a new parameter or header are percent-encoded, while a complete
    // escape such as "%41" is left as it stands and the incomplete "%zz" gets its "%" encoded. The
    // two parts differ in what they allow: "?" is escaped in a parameter value but stays plain in
    // a header value.
    const struct {
        ParameterList parameters;
        HeaderList headers;
        std::string_view text;
    } cases[] = {
        {{{"x", "a\r\nVia: evil"}}, {}, "sip:h;x=a%0D%0AVia:%20evil"},
        {{{"x", "a;b=c?d>"}}, {}, "sip:h;x=a%3Bb%3Dc%3Fd%3E"},
        {{{"maddr", "[::1]"}, {"x", "%41%zz"}}, {}, "sip:h;maddr=[::1];x=%41%25zz"},
        {{}, {{"Replaces", {"id@host;to-tag=1"}}}, "sip:h?Replaces=id%40host%3Bto-tag%3D1"},
        {{}, {{"X", {"a&b=c\n"}}}, "sip:h?X=a%26b%3Dc%0A"},
        {{}, {{"Subject", {"%20ok?/"}}}, "sip:h?Subject=%20ok?/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URI("sip", std::nullopt, "h", std::nullopt, c.parameters, c.headers).toString(),
                  c.text);
    }
}

TEST(UriTest, AorLeavesOutPortParametersAndHeaders) {
    URI uri("sip", "alice", "pbx", 5060, {{"transport", "ws"}}, {{"Subject", {"s"}}});
    EXPECT_EQ(uri.toAor(), "sip:alice@pbx");
    // The flag brings back the port alone; the transport parameter and the Subject header stay out
    // in both forms.
    EXPECT_EQ(uri.toAor(true), "sip:alice@pbx:5060");
    EXPECT_EQ(URI("sip", "a b", "h").toAor(), "sip:a%20b@h");
}

TEST(UriTest, CloneSharesNothing) {
    URI source("sip", "alice", "pbx", std::nullopt, {{"lr", std::nullopt}}, {{"Subject", {"s"}}});
    URI copy = source.clone();
    EXPECT_EQ(copy, source);
    // One change to each kind of part, parameters, headers and user, so storage shared by any of
    // them would show up in the source's text.
    copy.setParam("transport", "ws");
    copy.setHeader("subject", "other");
    copy.setUser("bob");
    EXPECT_EQ(source.toString(), "sip:alice@pbx;lr?Subject=s");
    EXPECT_NE(copy, source);
}

TEST(UriParseTest, ReadsTheParts) {
    const std::optional<URI> uri = URI::parse("sip:bob@PBX;lr");
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->host(), "pbx");
    EXPECT_EQ(uri->user(), "bob");
    EXPECT_TRUE(uri->hasParam("lr"));

    const std::optional<URI> full =
        URI::parse("SIPS:%61lice@Proxy:5061;Transport=TCP;ttl=15?Subject=hi&subject=there");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->scheme(), "sips");
    // Escapes in the user are decoded on parsing, so "%61lice" is stored as "alice".
    EXPECT_EQ(full->user(), "alice");
    EXPECT_EQ(full->port(), 5061);
    // Parsing folds the value "TCP" to lower case, which the constructor and setParam do not do
    // with "WS".
    EXPECT_EQ(full->getParam("transport"), "tcp");
    EXPECT_EQ(full->getParam("ttl"), "15");
    // Header names that differ in case are merged under the canonical name, with the values in the
    // order they were read.
    EXPECT_EQ(full->headers(), (HeaderList{{"Subject", {"hi", "there"}}}));
}

TEST(UriParseTest, TextThatIsNoSipUriGivesNone) {
    // The whole text must be a URI, so angle brackets, a trailing " x" or a line break give no
    // value. Escapes must also decode to valid UTF-8: "%FF" and a lone "%C3" are refused, as is
    // the malformed "%zz".
    for (std::string_view text :
         {"", "sip:", "tel:+15551234", "http://example.com/", "sip:%FF@h", "sip:%C3@h",
          "sip:a%zz@h", "<sip:alice@h>", "sip:@h", "sip:bob@h x", "sip:bob@h\r\nVia: x"}) {
        EXPECT_FALSE(URI::parse(text).has_value()) << text;
    }
}

// Printing and parsing again gives the same value, for the URIs of the SIP and torture-test RFCs.
TEST(UriParseTest, RoundTrips) {
    const std::string_view texts[] = {
        "sip:alice@atlanta.com",
        "sip:alice:secretword@atlanta.com;transport=tcp",
        "sips:alice@atlanta.com?subject=project%20x&priority=urgent",
        "sip:+1-212-555-1212:1234@gateway.com;user=phone",
        "sips:1212@gateway.com",
        "sip:alice@192.0.2.4",
        "sip:atlanta.com;method=REGISTER?to=alice%40atlanta.com",
        "sip:alice;day=tuesday@atlanta.com",
        "sip:biloxi.com;transport=tcp;method=REGISTER?to=sip:bob%40biloxi.com",
        "sip:j.doe@big.com;maddr=239.255.255.1;ttl=15",
        "sip:alice@atlanta.com;lr",
        "sip:vivekg@chair-dnrc.example.com;unknownparam",
        "sip:%61lice@atlanta.com;transport=TCP",
        "sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*:&it+has=1,weird!*pas$wo~d_too."
        "(doesn't-it)@example.com",
        "sip:user;par=u%40example.net@example.com",
        "sip:[2001:db8::10]:5070",
        "sip:alice@[2001:DB8::10];maddr=[2001:db8::20]",
        "sip:alice%20smith@h;x=%41",
        "sip:%C3%A9mile@h",
    };
    for (std::string_view text : texts) {
        const std::optional<URI> first = URI::parse(text);
        ASSERT_TRUE(first) << text;
        const std::optional<URI> second = URI::parse(first->toString());
        ASSERT_TRUE(second) << first->toString();
        EXPECT_EQ(*second, *first) << text << " printed as " << first->toString();
    }
}

}  // namespace
}  // namespace ortane
