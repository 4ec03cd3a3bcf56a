/*
 * Feeds raw SIP text to parseMessage and getHeader and compares the resulting message objects,
 * header entries and log lines with fixed expectations. Most inputs come from sipText, which
 * supplies the CRLF framing, and reach the parser through the fixture's parse, which passes the
 * fixture's FakeUa along. Rejected text shows up as a null pointer plus an error recorded in that
 * FakeUa, so tests that loop over log expectations clear its log_events before parsing again. The
 * last test takes parsed requests one step further, into sanityCheck, and looks at what the fake
 * socket sent.
 */
#include "ortane/message/parser.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "ortane/message/sanity_check.h"
#include "support/fake_ua.h"

namespace ortane {
namespace {

using testing::FakeUa;

// Joins the lines into wire format: CRLF after each one, then an empty line that ends the header
// section, then the body untouched. For example, sipText({"A: 1"}, "x") gives "A: 1\r\n\r\nx".
// Content-Length is not computed here, so a test that states one has to keep it in step with the
// body itself.
std::string sipText(std::initializer_list<std::string_view> lines, std::string_view body = {}) {
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += "\r\n";
    }
    text += "\r\n";
    text += body;
    return text;
}

// A complete request outside any dialog: To has no tag, and the body "v=0\r\n" is exactly the 5
// octets that Content-Length announces. Tests compare against these literal values, so a change
// here has to be followed there.
const std::string kInvite = sipText(
    {
        "INVITE sip:bob@biloxi.example.com SIP/2.0",
        "Via: SIP/2.0/WSS pc33.atlanta.example.com;branch=z9hG4bK776asdhds",
        "Max-Forwards: 70",
        "To: Bob <sip:bob@biloxi.example.com>",
        "From: Alice <sip:alice@atlanta.example.com>;tag=1928301774",
        "Call-ID: a84b4c76e66710@pc33.atlanta.example.com",
        "CSeq: 314159 INVITE",
        "Contact: <sip:alice@pc33.atlanta.example.com;transport=ws>",
        "Content-Type: application/sdp",
        "Content-Length: 5",
    },
    "v=0\r\n");

// The response counterpart, with a To tag and an empty body. The status line names no method,
// which leaves the CSeq line as the place to learn it from.
const std::string kOk = sipText({
    "SIP/2.0 200 OK",
    "Via: SIP/2.0/WSS pc33.atlanta.example.com;branch=z9hG4bK776asdhds;received=192.0.2.1",
    "To: Bob <sip:bob@biloxi.example.com>;tag=a6c85cf",
    "From: Alice <sip:alice@atlanta.example.com>;tag=1928301774",
    "Call-ID: a84b4c76e66710@pc33.atlanta.example.com",
    "CSeq: 1 INVITE",
    "Contact: <sip:bob@192.0.2.4>",
    "Content-Length: 0",
});

// GoogleTest builds a new fixture object for each TEST_F, so the FakeUa and its log start fresh in
// every test but are shared by the cases looped over inside one test.
class ParserTest : public ::testing::Test {
protected:
    // Yields nullptr when the text is rejected, so callers assert on the pointer before reading
    // fields.
    std::shared_ptr<IncomingMessage> parse(std::string_view text) { return parseMessage(text, ua); }

    FakeUa ua;
};

// Checks the offset getHeader returns for a header starting at a given position: the index of the
// CRLF that ends it, or one of two special results for the end of the section and for broken text.
TEST_F(ParserTest, HeaderSplitterFindsEndsFoldsAndBrokenSections) {
    struct Case {
        std::string text;
        std::size_t start;
        std::ptrdiff_t end;
    };
    // In "A: 1\r\n\r\n" the first header ends at index 4; starting at 6 lands on the empty line,
    // which is the section end. A line beginning with a space, a tab or the two-octet no-break
    // space continues the header, so the end moves to 8, 8 and 9. A lone trailing CR, or no CRLF
    // after the start, is malformed. The no-break space literal is split before "B" because B is a
    // hex digit and would otherwise be read as part of the escape.
    const Case cases[] = {
        {"A: 1\r\n\r\n", 0, 4},
        {"A: 1\r\n\r\n", 6, kHeaderSectionEnd},
        {"A: 1\r\n B\r\n\r\n", 0, 8},
        {"A: 1\r\n\tB\r\n\r\n", 0, 8},
        {"A: 1\r\n\xC2\xA0"
         "B\r\n\r\n",
         0, 9},
        {"A: 1\r\nB: 2\r\n\r\n", 0, 4},
        {"A: 1", 0, kHeaderSectionMalformed},
        {"A: 1\r\n", 0, 4},
        {"A: 1\r\n", 6, kHeaderSectionMalformed},
        {"A: 1\r\nB", 6, kHeaderSectionMalformed},
        {"A: 1\r\n\r", 6, kHeaderSectionMalformed},
    };
    for (const Case& c : cases) {
        // PrintToString escapes the control characters, so a failing case shows its CR and LF
        // instead of breaking the output.
        EXPECT_EQ(getHeader(c.text, c.start), c.end)
            << ::testing::PrintToString(c.text) << " @" << c.start;
    }
}

// Covers the two earliest exits, each with its own log text. The first input has no CRLF at all;
// the second is framed properly by sipText and therefore gets as far as the first line, which is
// neither a request line nor a status line.
TEST_F(ParserTest, TextThatIsNoSipMessageGivesNone) {
    EXPECT_EQ(parse("INVITE sip:bob@biloxi.example.com SIP/2.0"), nullptr);
    EXPECT_TRUE(ua.logged(LogLevel::error, "parseMessage() | no CRLF found, not a SIP message"));

    EXPECT_EQ(parse(sipText({"HELLO WORLD", "Via: x"})), nullptr);
    EXPECT_TRUE(
        ua.logged(LogLevel::error,
                  "parseMessage() | error parsing first line of SIP message: \"HELLO WORLD\""));
}

TEST_F(ParserTest, RequestGetsItsRoutingValues) {
    auto message = parse(kInvite);
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(message->isRequest());
    // The downcast is valid only for a request, which is why isRequest() is asserted fatally just
    // before it.
    auto& request = static_cast<IncomingRequest&>(*message);

    EXPECT_EQ(request.method, SipMethod::INVITE);
    ASSERT_TRUE(request.ruri);
    EXPECT_EQ(request.ruri->toString(), "sip:bob@biloxi.example.com");
    EXPECT_EQ(request.via_branch, "z9hG4bK776asdhds");
    ASSERT_TRUE(request.from);
    EXPECT_EQ(request.from->display_name(), "Alice");
    EXPECT_EQ(request.from_tag, "1928301774");
    ASSERT_TRUE(request.to);
    EXPECT_EQ(request.to->uri().user(), "bob");
    // The INVITE's To carries no tag, and that must come out as an absent value, not as an empty
    // string.
    EXPECT_EQ(request.to_tag, std::nullopt);
    EXPECT_EQ(request.call_id, "a84b4c76e66710@pc33.atlanta.example.com");
    EXPECT_EQ(request.cseq, 314159);
    EXPECT_EQ(request.body, "v=0\r\n");
    // The message also keeps the whole received text, first line and body included.
    EXPECT_EQ(request.data, kInvite);
    // The parser does not fill in the transport; whoever receives the message has to set it if it
    // is needed later.
    EXPECT_EQ(request.transport, nullptr);

    // Looked up in lower case although the text says "Contact", so header lookup must ignore case.
    // The transport parameter stands inside the angle brackets and thus belongs to the URI, not to
    // the header.
    std::optional<GrammarValue> contact = request.parseHeader("contact");
    ASSERT_TRUE(contact);
    ASSERT_NE(contact->asNameAddr(), nullptr);
    EXPECT_EQ(contact->asNameAddr()->uri().getParam("transport"), "ws");
}

// Forty names, then two of them again: the repeats keep their first place and take the last value,
// also past the size where the lists start indexing their names.
constexpr int kManyParams = 40;

// Builds ";p0=a;p1=a" up to ";p39=a", then repeats two names. "P5" is written in upper case so
// that it matches p5 only if names are compared without regard to case, and the repeated p39 has
// no value, so it must wipe out the earlier "a".
std::string manyParams() {
    std::string text;
    for (int i = 0; i < kManyParams; ++i) {
        text += ";p" + std::to_string(i) + "=a";
    }
    return text + ";P5=late;p39";
}

// A template because it is applied to the message's own parameter lists as well as to a plain
// vector of pairs; it needs size() and indexing that yields name and value.
template <typename List>
void expectManyParams(const List& params) {
    // Guards the indexing below. A fatal assertion in a helper ends just the helper, so the
    // calling test goes on to its next list.
    ASSERT_EQ(params.size(), static_cast<std::size_t>(kManyParams));
    for (int i = 0; i < kManyParams; ++i) {
        EXPECT_EQ(params[i].first, "p" + std::to_string(i));
    }
    // p5 took the value of the later "P5=late" while staying at index 5, its neighbour p6 is
    // untouched, and p39 lost its value to the bare repeat.
    EXPECT_EQ(params[5].second, "late");
    EXPECT_EQ(params[6].second, "a");
    EXPECT_EQ(params[39].second, std::nullopt);
}

// Puts the same parameter string in five places: the request URI, Via, To, and Contact both inside
// and outside the angle brackets. Each place has to apply the same rule for duplicates, and the
// two Contact lists must not mix.
TEST_F(ParserTest, ManyParametersKeepTheirFirstPlaceAndTheirLastValue) {
    const std::string params = manyParams();
    auto message = parse(sipText({
        "OPTIONS sip:bob@biloxi.example.com" + params + " SIP/2.0",
        "Via: SIP/2.0/WSS pc33.atlanta.example.com;branch=z9hG4bKmany" + params,
        "To: <sip:bob@biloxi.example.com>" + params,
        "From: <sip:alice@atlanta.example.com>;tag=1928301774",
        "Call-ID: many-params",
        "CSeq: 1 OPTIONS",
        "Contact: <sip:alice@pc33.atlanta.example.com" + params + ">" + params,
        "Content-Length: 0",
    }));
    ASSERT_NE(message, nullptr);
    auto& request = static_cast<IncomingRequest&>(*message);
    ASSERT_TRUE(request.ruri && request.to);
    expectManyParams(request.ruri->parameters());
    // Copied into a local object, which then owns the parameter list examined on the next line.
    const NameAddrHeader to = *request.to.toOptional();
    expectManyParams(to.parameters());

    std::optional<GrammarValue> via = request.parseHeader("via");
    ASSERT_TRUE(via && via->asParsedData());
    std::vector<std::pair<std::string, std::optional<std::string>>> via_params;
    for (const auto& [name, value] : via->asParsedData()->params) {
        // Via's own branch parameter sits in the same list; it is left out so that exactly the
        // forty generated names remain for the comparison.
        if (name != "branch") {
            via_params.emplace_back(name, paramText(value));
        }
    }
    expectManyParams(via_params);

    std::optional<GrammarValue> contact = request.parseHeader("contact");
    ASSERT_TRUE(contact && contact->asNameAddr());
    expectManyParams(contact->asNameAddr()->parameters());
    expectManyParams(contact->asNameAddr()->uri().parameters());
}

// With "CSeq: 1 INVITE" in the response, the method must be INVITE and the sequence number 1.
TEST_F(ParserTest, ResponseTakesItsMethodFromCSeq) {
    auto message = parse(kOk);
    ASSERT_NE(message, nullptr);
    EXPECT_FALSE(message->isRequest());
    EXPECT_EQ(message->status_code, 200);
    EXPECT_EQ(message->reason_phrase, "OK");
    EXPECT_EQ(message->method, SipMethod::INVITE);
    EXPECT_EQ(message->cseq, 1);
    EXPECT_EQ(message->to_tag, "a6c85cf");
    EXPECT_EQ(message->body, "");
}

// Single-letter header names must be stored under their long forms, so later lookups need to know
// just one name, and the typed fields derived from those headers must be filled as usual.
TEST_F(ParserTest, CompactFormsAreStoredUnderFullNames) {
    auto message = parse(sipText({
        "REFER sip:bob@biloxi.example.com SIP/2.0",
        "v: SIP/2.0/WSS pc33.atlanta.example.com;branch=z9hG4bKcompact",
        "f: <sip:alice@atlanta.example.com>;tag=ftag",
        "t: <sip:bob@biloxi.example.com>;tag=ttag",
        "i: compact-1@atlanta.example.com",
        "CSeq: 2 REFER",
        "m: <sip:alice@pc33.atlanta.example.com>",
        "c: text/plain",
        "x: 1800;refresher=uac",
        "r: <sip:carol@chicago.example.com>",
        "o: refer",
        "l: 0",
    }));
    ASSERT_NE(message, nullptr);
    for (std::string_view name : {"Via", "From", "To", "Call-ID", "Contact", "Content-Type",
                                  "Session-Expires", "Refer-To", "Event", "Content-Length"}) {
        EXPECT_TRUE(message->hasHeader(name)) << name;
    }
    std::vector<std::string> names;
    for (const auto& [name, entries] : message->headers()) {
        names.push_back(name);
    }
    // Eleven header lines went in: the ten names looked up above plus CSeq, which was already
    // written in full.
    EXPECT_EQ(names.size(), 11u);  // no compact name kept a key of its own
    EXPECT_EQ(message->via_branch, "z9hG4bKcompact");
    EXPECT_EQ(message->from_tag, "ftag");
    EXPECT_EQ(message->to_tag, "ttag");
    EXPECT_EQ(message->call_id, "compact-1@atlanta.example.com");
    // "x: 1800;refresher=uac" is split into the number 1800 and the refresher role.
    EXPECT_EQ(message->session_expires, 1800);
    EXPECT_EQ(message->session_expires_refresher, "uac");
    ASSERT_TRUE(message->refer_to);
    EXPECT_EQ(message->refer_to->uri().user(), "carol");
    ASSERT_NE(message->event, nullptr);
    EXPECT_EQ(message->event->event, "refer");
}

// Three behaviours for repeats: Via lines accumulate in order, a later To replaces the earlier
// one, and a single Contact line is split at its comma into two entries.
TEST_F(ParserTest, RepeatedHeadersKeepWhatTheirKindKeeps) {
    auto message = parse(sipText({
        "SIP/2.0 180 Ringing",
        "Via: SIP/2.0/WSS first.example.com;branch=z9hG4bKfirst",
        "Via: SIP/2.0/WSS second.example.com;branch=z9hG4bKsecond",
        "To: <sip:bob@biloxi.example.com>;tag=old",
        "To: <sip:bob@biloxi.example.com>;tag=new",
        "From: <sip:alice@atlanta.example.com>;tag=f",
        "Call-ID: repeat-1",
        "CSeq: 7 INVITE",
        "Contact: <sip:bob@192.0.2.4>, <sip:bob@192.0.2.5;transport=ws>",
        "X-Custom: 1",
        "Subject: I know you're there,",
        " pick up the phone",
        "Content-Length: 0",
    }));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->getHeaders("Via"),
              (std::vector<std::string>{"SIP/2.0/WSS first.example.com;branch=z9hG4bKfirst",
                                        "SIP/2.0/WSS second.example.com;branch=z9hG4bKsecond"}));
    // With several Via lines the branch is taken from the topmost, here z9hG4bKfirst.
    EXPECT_EQ(message->via_branch, "z9hG4bKfirst");
    EXPECT_EQ(message->getHeaders("To"),
              std::vector<std::string>{"<sip:bob@biloxi.example.com>;tag=new"});
    // The typed tag has to follow the replacement too, or it would disagree with the stored header
    // text.
    EXPECT_EQ(message->to_tag, "new");

    const HeaderEntries* contacts = message->headers().find("Contact");
    ASSERT_NE(contacts, nullptr);
    ASSERT_EQ(contacts->size(), 2u);
    // The second contact was already parsed along with the message, without a parseHeader call,
    // while raw still holds the text of that one contact alone.
    ASSERT_TRUE((*contacts)[1].parsed);
    EXPECT_EQ((*contacts)[1].parsed->asNameAddr()->uri().host(), "192.0.2.5");
    EXPECT_EQ((*contacts)[0].raw, "<sip:bob@192.0.2.4>");

    const HeaderEntries* custom = message->headers().find("X-Custom");
    ASSERT_NE(custom, nullptr);
    // A header of an unfamiliar kind is stored as text with no parsed value.
    EXPECT_FALSE(custom->front().parsed);
    EXPECT_EQ(message->getHeader("x-custom"), "1");
    // The folded line keeps its CRLF and leading space in the raw value, and the comma in Subject
    // does not split it, unlike the one in Contact.
    EXPECT_EQ(message->getHeader("Subject"), "I know you're there,\r\n pick up the phone");
}

// parseMessage receives a string_view, so the message must own whatever text it reads later.
TEST_F(ParserTest, HeadersStayReadableOnceTheReceivedTextIsGone) {
    std::string received = kOk;
    auto message = parse(received);
    // Overwrites the buffer with the same number of characters, so a view still pointing into it
    // would read x's instead of header text.
    received.assign(received.size(), 'x');

    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->getHeader("Call-ID"), "a84b4c76e66710@pc33.atlanta.example.com");
    EXPECT_EQ(message->getHeader("to"), "Bob <sip:bob@biloxi.example.com>;tag=a6c85cf");
    EXPECT_EQ(message->headers().find("Contact")->front().raw, "<sip:bob@192.0.2.4>");
    EXPECT_EQ(message->to->uri().user(), "bob");
}

// The last challenge breaks off after "nonce=". It must neither make parsing fail nor vanish: the
// entry is still counted, while the two well-formed challenges stay separate.
TEST_F(ParserTest, EveryChallengeIsKeptAndNoneDropsTheResponse) {
    auto message = parse(sipText({
        "SIP/2.0 401 Unauthorized",
        "Via: SIP/2.0/WSS pc33.atlanta.example.com;branch=z9hG4bKchallenge",
        "To: <sip:alice@atlanta.example.com>;tag=t",
        "From: <sip:alice@atlanta.example.com>;tag=f",
        "Call-ID: challenge-1",
        "CSeq: 2 REGISTER",
        "WWW-Authenticate: Digest realm=\"a.example\", nonce=\"n1\", algorithm=SHA-512-256",
        "WWW-Authenticate: Digest realm=\"a.example\", nonce=\"n2\", algorithm=MD5",
        "Proxy-Authenticate: Digest realm=\"p\", nonce=",
        "Content-Length: 0",
    }));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->getHeaders("WWW-Authenticate").size(), 2u);
    // The index counts from zero, so 1 is the second challenge, the one with nonce n2.
    EXPECT_TRUE(message->parseHeader("WWW-Authenticate", 1).has_value());
    EXPECT_EQ(message->getHeaders("Proxy-Authenticate").size(), 1u);
}

TEST_F(ParserTest, BodyFollowsContentLength) {
    // Assembles the text by hand so that Content-Length can be left out entirely or can disagree
    // with the body.
    auto withLength = [](std::optional<std::string_view> length, std::string_view body) {
        std::string text =
            "MESSAGE sip:bob@biloxi.example.com SIP/2.0\r\n"
            "Via: SIP/2.0/WSS pc33.atlanta.example.com;branch=z9hG4bKbody\r\n"
            "To: <sip:bob@biloxi.example.com>\r\n"
            "From: <sip:alice@atlanta.example.com>;tag=f\r\n"
            "Call-ID: body-1\r\n"
            "CSeq: 1 MESSAGE\r\n";
        if (length) {
            text += "Content-Length: " + std::string(*length) + "\r\n";
        }
        return text + "\r\n" + std::string(body);
    };
    struct Case {
        std::optional<std::string_view> length;
        std::string_view sent;
        std::string_view body;
        bool warns;
    };
    // "hello there!" is 12 octets. Without a length the whole rest is the body, and 0 gives an
    // empty one. A length of 10 keeps all 12 octets and logs a warning, so the body is not cut. In
    // the last row the accented letter takes two octets, making 13, which matches only if octets
    // are counted rather than characters.
    const Case cases[] = {
        {std::nullopt, "hello there!", "hello there!", false},
        {"0", "hello there!", "", false},
        {"10", "hello there!", "hello there!", true},
        {"13", "hello ther\xC3\xA9!", "hello ther\xC3\xA9!", false},
    };
    for (const Case& c : cases) {
        ua.log_events.clear();
        auto message = parse(withLength(c.length, c.sent));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->body, c.body);
        // The searched text is the one for 10 against 12, so the other rows show merely that this
        // particular warning is absent.
        EXPECT_EQ(ua.logged(LogLevel::warning,
                            "SipMethod.MESSAGE received with content-length: 10 but actual "
                            "length is: 12"),
                  c.warns);
    }
}

// The four failures are a header section without its closing empty line, a line with no colon, a
// From that does not parse and a CSeq whose number is a word. In the last two the log quotes the
// header name as it was written, hence "from" in lower case.
TEST_F(ParserTest, MalformedMessagesAreLoggedAndDropped) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"OPTIONS sip:bob@biloxi.example.com SIP/2.0\r\n"
         "Via: SIP/2.0/WSS pc33.atlanta.example.com;branch=z9hG4bKx\r\n",
         "parseMessage() | malformed message"},
        {sipText({"OPTIONS sip:bob@biloxi.example.com SIP/2.0", "Just some words"}),
         "parseMessage() | malformed message"},
        {sipText({"OPTIONS sip:bob@biloxi.example.com SIP/2.0", "from: @@@"}),
         "parseMessage() |error parsing header \"from\""},
        {sipText({"OPTIONS sip:bob@biloxi.example.com SIP/2.0", "CSeq: many OPTIONS"}),
         "parseMessage() |error parsing header \"CSeq\""},
    };
    for (const Case& c : cases) {
        // Two cases expect the same text, so an entry left from the first would let the second
        // pass without logging anything.
        ua.log_events.clear();
        EXPECT_EQ(parse(c.text), nullptr) << c.text;
        EXPECT_TRUE(ua.logged(LogLevel::error, c.error)) << c.error;
    }
}

// A method outside the SipMethod list leaves method empty but must survive in method_name.
TEST_F(ParserTest, UnknownMethodKeepsItsName) {
    auto message = parse(sipText({
        "PUBLISH sip:presence@biloxi.example.com SIP/2.0",
        "Via: SIP/2.0/WSS pc33.atlanta.example.com;branch=z9hG4bKpub",
        "To: <sip:presence@biloxi.example.com>",
        "From: <sip:alice@atlanta.example.com>;tag=f",
        "Call-ID: publish-1",
        "CSeq: 3 PUBLISH",
        "Content-Length: 0",
    }));
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(message->isRequest());
    EXPECT_EQ(message->method, std::nullopt);
    EXPECT_EQ(message->method_name, "PUBLISH");
    auto& request = static_cast<IncomingRequest&>(*message);
    // A reply has to repeat the request's CSeq, method included, even when the method has no enum
    // value.
    EXPECT_NE(request.replyText(501).find("\r\nCSeq: 3 PUBLISH\r\n"), std::string::npos);
}

TEST_F(ParserTest, LaterHeadersAreParsedOnceOnDemand) {
    auto message = parse(sipText({
        "NOTIFY sip:alice@pc33.atlanta.example.com SIP/2.0",
        "Via: SIP/2.0/WSS biloxi.example.com;branch=z9hG4bKnotify",
        "To: <sip:alice@atlanta.example.com>;tag=t",
        "From: <sip:bob@biloxi.example.com>;tag=f",
        "Call-ID: notify-1",
        "CSeq: 4 NOTIFY",
        "Subscription-State: active;expires=60",
        "Content-Length: 0",
    }));
    ASSERT_NE(message, nullptr);
    // Has to come before the parseHeader calls below, since it shows that parsing the message left
    // this header as text.
    EXPECT_FALSE(message->headers().find("Subscription-State")->front().parsed);
    std::optional<GrammarValue> first = message->parseHeader("subscription-state");
    std::optional<GrammarValue> second = message->parseHeader("Subscription-State");
    ASSERT_TRUE(first && second);
    ASSERT_NE(first->asParsedData(), nullptr);
    // Equal pointers mean that both lookups, despite their different spelling, share one parsed
    // object instead of parsing twice.
    EXPECT_EQ(first->asParsedData(), second->asParsedData());
    EXPECT_EQ(first->asParsedData()->rare().state, "active");
}

// Shows that the parser fills in what sanityCheck reads, using one request that passes and one
// that is refused.
TEST_F(ParserTest, ParsedRequestsMeetTheSanityChecks) {
    ua.connectTransport();
    auto message = parse(kInvite);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(sanityCheck(*message, ua, &ua.transport));
    EXPECT_TRUE(ua.socket->sent.empty());

    // A tel URI in To is valid for the parser, so the message exists; it is the sanity check that
    // refuses the scheme and answers with 416.
    auto tel_to = parse(sipText({
        "INVITE sip:bob@biloxi.example.com SIP/2.0",
        "Via: SIP/2.0/WSS pc33.atlanta.example.com;branch=z9hG4bKtel",
        "To: <tel:+15551234>",
        "From: Alice <sip:alice@atlanta.example.com>;tag=1928301774",
        "Call-ID: tel-1@pc33.atlanta.example.com",
        "CSeq: 1 INVITE",
        "Content-Length: 0",
    }));
    ASSERT_NE(tel_to, nullptr);
    EXPECT_FALSE(sanityCheck(*tel_to, ua, &ua.transport));
    ASSERT_EQ(ua.socket->sent.size(), 1u);
    EXPECT_TRUE(ua.socket->sent.front().starts_with("SIP/2.0 416 Unsupported URI Scheme\r\n"));
}

}  // namespace
}  // namespace ortane
