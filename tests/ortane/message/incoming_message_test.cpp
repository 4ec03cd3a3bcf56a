/*
 * Checks received messages: header storage and lookup, lazy header parsing, and the replies a
 * request produces. Most tests build a request with receivedRequest, ask for replyText or
 * statelessReplyText, and pick lines from the result with the small helpers below. The tests that
 * really send look at what a recording transaction or the fake socket was given. The reply's To
 * tag is state kept by the request, so several tests use one request for more than one reply.
 */
#include "ortane/message/incoming_message.h"

#include <gtest/gtest.h>

#include <regex>

#include "ortane/base/exceptions.h"
#include "support/fake_ua.h"

namespace ortane {
namespace {

using testing::FakeUa;
using testing::RecordingServerTransaction;

constexpr std::string_view kVia1 = "SIP/2.0/WSS proxy.example.com;branch=z9hG4bK111";
constexpr std::string_view kVia2 = "SIP/2.0/WSS edge.example.com;branch=z9hG4bK222";
constexpr std::string_view kFrom = "\"Bob\" <sip:bob@example.org>;tag=fromtag1";

// A received request as parsing leaves it, built field by field.
std::shared_ptr<IncomingRequest> receivedRequest(FakeUa& ua, std::string_view method_name,
                                                 std::optional<std::string> to_tag = {}) {
    // Raw header text and the decoded fields are filled in separately and must agree, since
    // setting a header does not fill fields such as call_id or cseq.
    auto request = std::make_shared<IncomingRequest>(ua);
    // An unknown method leaves this empty, which is why the name is also kept as text.
    request->method = SipMethodHelper::fromString(method_name);
    request->method_name = std::string(method_name);
    request->ruri = URI("sip", "alice", "example.com");
    request->addHeader("Via", std::string(kVia1));
    request->addHeader("Via", std::string(kVia2));
    request->via_branch = "z9hG4bK111";
    request->addHeader("Record-Route", "<sip:rr1.example.com;lr>");
    request->addHeader("Record-Route", "<sip:rr2.example.com;lr>");
    ParameterList to_params;
    std::string to_raw = "<sip:alice@example.com>";
    if (to_tag) {
        to_params.emplace_back("tag", to_tag);
        to_raw += ";tag=" + *to_tag;
    }
    request->setHeader("To", to_raw);
    request->to = NameAddrHeader(URI("sip", "alice", "example.com"), std::nullopt, to_params);
    // An empty tag stands for a request outside a dialog, for which a reply has to supply a tag of
    // its own.
    request->to_tag = to_tag;
    request->setHeader("From", std::string(kFrom));
    request->from_tag = "fromtag1";
    request->setHeader("Call-ID", "call-1");
    request->call_id = "call-1";
    request->setHeader("CSeq", "5 " + std::string(method_name));
    request->cseq = 5;
    return request;
}

std::string statusLineOf(const std::string& text) {
    return text.substr(0, text.find("\r\n"));
}

std::string toLineOf(const std::string& text) {
    // Skips the line break that the search needs to match "To" at the start of a line. The text
    // must contain a To line.
    const std::size_t start = text.find("\r\nTo: ") + 2;
    return text.substr(start, text.find("\r\n", start) - start);
}

bool hasLine(const std::string& text, std::string_view line) {
    // Needs a line break on both sides, so a longer line that merely contains the text does not
    // count, and neither does the status line at the very start.
    return text.find("\r\n" + std::string(line) + "\r\n") != std::string::npos;
}

class IncomingMessageTest : public ::testing::Test {
protected:
    FakeUa ua;
};

TEST_F(IncomingMessageTest, HeaderLookupIgnoresSpellingAndKeepsOrder) {
    IncomingMessage message(ua.logger());
    message.addHeader("x-custom", "1");
    message.addHeader("X-CUSTOM", "2");
    // The underscore form is turned into the canonical name, so it is found as "Call-ID" below.
    message.addHeader("call_id", "abc");
    message.setHeader("Max-Forwards", "70");
    // setHeader replaces where addHeader appends: "69" is the single value left, while X-Custom
    // keeps both of its values.
    message.setHeader("max-forwards", "69");

    EXPECT_EQ(message.getHeader("X-Custom"), "1");
    EXPECT_EQ(message.getHeaders("x-custom"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(message.getHeader("Call-ID"), "abc");
    EXPECT_EQ(message.getHeaders("MAX-FORWARDS"), std::vector<std::string>{"69"});
    EXPECT_FALSE(message.hasHeader("Contact"));
    EXPECT_EQ(message.getHeader("Contact"), std::nullopt);
    EXPECT_TRUE(message.getHeaders("Contact").empty());

    std::vector<std::string> names;
    for (const auto& [name, entries] : message.headers()) {
        names.push_back(name);
    }
    // The names come back in canonical spelling and in the order they were first stored.
    EXPECT_EQ(names, (std::vector<std::string>{"X-Custom", "Call-ID", "Max-Forwards"}));
}

TEST_F(IncomingMessageTest, ValuesSetFromOutsideAreCopied) {
    IncomingMessage message(ua.logger());
    // The text is longer than the small buffer common string implementations keep inside the
    // object, so a stored view would point at the heap memory overwritten below.
    std::string value = "a value too long to sit inside a string";
    message.addHeader("X-Custom", value);
    message.setHeader("Subject", value);
    message.addParsedHeader("Contact", value, GrammarValue(std::int64_t{1}));
    // Overwrites the characters in place at the same length, so no reallocation is needed and a
    // header that still referred to this memory would read as a run of "x".
    value.assign(value.size(), 'x');

    EXPECT_EQ(message.getHeader("X-Custom"), "a value too long to sit inside a string");
    EXPECT_EQ(message.getHeader("Subject"), "a value too long to sit inside a string");
    EXPECT_EQ(message.getHeader("Contact"), "a value too long to sit inside a string");
}

TEST_F(IncomingMessageTest, ParseHeaderGivesNoneAndExplainsWhy) {
    IncomingMessage message(ua.logger());
    message.addHeader("X-Custom", "1");

    EXPECT_EQ(message.parseHeader("x-missing"), std::nullopt);
    EXPECT_TRUE(ua.logged(LogLevel::debug, "header \"X-Missing\" not present"));
    // The index counts from zero and one entry exists, so 3 lies past the end; this is logged
    // differently from a missing header.
    EXPECT_EQ(message.parseHeader("x-custom", 3), std::nullopt);
    EXPECT_TRUE(ua.logged(LogLevel::debug, "not so many \"X-Custom\" headers present"));

    // No rule is named after X-Custom: the entry does not parse and is dropped, the name stays.
    EXPECT_EQ(message.parseHeader("x-custom"), std::nullopt);
    EXPECT_TRUE(
        ua.logged(LogLevel::debug, "error parsing \"X-Custom\" header field with value \"1\""));
    EXPECT_TRUE(message.hasHeader("X-Custom"));
    // The name and its entries are separate: after the failed parse, hasHeader is still true
    // although no value is left.
    EXPECT_TRUE(message.getHeaders("X-Custom").empty());
}

TEST_F(IncomingMessageTest, ParseHeaderGivesTheCachedValue) {
    IncomingMessage message(ua.logger());
    auto contact = std::make_shared<const NameAddrHeader>(URI("sip", "bob", "device.invalid"));
    message.addParsedHeader("contact", "<sip:bob@device.invalid>", GrammarValue(contact));

    // Comparing pointers shows that the stored object itself is handed back, not an equal one
    // parsed anew, and the second round shows that reading does not use it up.
    for (int round = 0; round < 2; ++round) {
        std::optional<GrammarValue> value = message.s("Contact");
        ASSERT_TRUE(value);
        EXPECT_EQ(value->asNameAddr(), contact.get());
    }
    EXPECT_EQ(message.getHeader("Contact"), "<sip:bob@device.invalid>");
}

TEST_F(IncomingMessageTest, ReplyStatusLineTakesGivenOrStandardPhrase) {
    // A given phrase wins over the standard one. Code 299 has no standard phrase, and its status
    // line then ends in the space after the code.
    struct Case {
        int code;
        std::optional<std::string> reason;
        std::string status_line;
    };
    const Case cases[] = {
        {403, "Wrong Status", "SIP/2.0 403 Wrong Status"},
        {403, std::nullopt, "SIP/2.0 403 Forbidden"},
        {299, std::nullopt, "SIP/2.0 299 "},
        {180, std::nullopt, "SIP/2.0 180 Ringing"},
    };
    auto request = receivedRequest(ua, "INVITE");
    for (const Case& c : cases) {
        EXPECT_EQ(statusLineOf(request->replyText(c.code, {.reason_phrase = c.reason})),
                  c.status_line);
    }
}

TEST_F(IncomingMessageTest, ReplyWritesLinesInOrder) {
    auto request = receivedRequest(ua, "INVITE");
    // A fixed tag replaces the random one a reply would otherwise get, so the whole text can be
    // compared exactly.
    request->to_tag = "localtag1";
    const std::string text = request->replyText(
        200, {.extra_headers = {"  Contact: <sip:alice@device.invalid;transport=ws>  "},
              .body = std::string("v=0\r\n")});

    // The order is part of the check: Record-Route comes before Via, and extra headers come
    // between CSeq and Supported. A body given without a content type is labelled application/sdp,
    // and its length of 5 counts "v=0" plus the line break.
    const std::string expected =
        "SIP/2.0 200 OK\r\n"
        "Record-Route: <sip:rr1.example.com;lr>\r\n"
        "Record-Route: <sip:rr2.example.com;lr>\r\n"
        "Via: SIP/2.0/WSS proxy.example.com;branch=z9hG4bK111\r\n"
        "Via: SIP/2.0/WSS edge.example.com;branch=z9hG4bK222\r\n"
        "To: <sip:alice@example.com>;tag=localtag1\r\n"
        "From: \"Bob\" <sip:bob@example.org>;tag=fromtag1\r\n"
        "Call-ID: call-1\r\n"
        "CSeq: 5 INVITE\r\n"
        "Contact: <sip:alice@device.invalid;transport=ws>\r\n"
        "Supported: timer,ice,replaces,outbound\r\n"
        "Content-Type: application/sdp\r\n"
        "Content-Length: 5\r\n"
        "\r\n"
        "v=0\r\n";
    EXPECT_EQ(text, expected);
}

TEST_F(IncomingMessageTest, ReplyCopiesRecordRouteOnlyForInviteAnswers) {
    // The route is copied for INVITE codes above 100 up to 200; 100 itself, a failure such as 486
    // and other methods leave it out.
    struct Case {
        std::string method;
        int code;
        bool copies;
    };
    const Case cases[] = {
        {"INVITE", 200, true},  {"INVITE", 183, true},  {"INVITE", 101, true},
        {"INVITE", 100, false}, {"INVITE", 486, false}, {"SUBSCRIBE", 200, false},
    };
    for (const Case& c : cases) {
        const std::string text = receivedRequest(ua, c.method)->replyText(c.code);
        EXPECT_EQ(hasLine(text, "Record-Route: <sip:rr1.example.com;lr>"), c.copies)
            << c.method << " " << c.code;
        EXPECT_EQ(hasLine(text, "Record-Route: <sip:rr2.example.com;lr>"), c.copies);
    }
}

TEST_F(IncomingMessageTest, ReplyAddsAllowAndAcceptWhereTheyAnswer) {
    // 405 answers which methods are allowed and 415 which bodies are accepted, so each adds one
    // line, while a successful OPTIONS reply adds both.
    struct Case {
        std::string method;
        int code;
        bool allow;
        bool accept;
    };
    const Case cases[] = {
        {"OPTIONS", 200, true, true},
        {"BYE", 405, true, false},
        {"BYE", 415, false, true},
        {"BYE", 200, false, false},
    };
    for (const Case& c : cases) {
        const std::string text = receivedRequest(ua, c.method)->replyText(c.code);
        EXPECT_EQ(
            hasLine(text, "Allow: INVITE,ACK,CANCEL,BYE,UPDATE,MESSAGE,OPTIONS,REFER,INFO,NOTIFY"),
            c.allow)
            << c.method << " " << c.code;
        EXPECT_EQ(hasLine(text, "Accept: application/sdp, application/dtmf-relay"), c.accept)
            << c.method << " " << c.code;
    }
}

TEST_F(IncomingMessageTest, ReplySupportedDependsOnMethodGruuAndBody) {
    // For UPDATE, "ice" is listed when the reply carries a body, and "gruu" shows in an INVITE
    // reply once the agent has one. BYE lists neither, even with a GRUU present.
    struct Case {
        std::string method;
        bool gruu;
        std::optional<std::string> body;
        std::string supported;
    };
    const Case cases[] = {
        {"INVITE", false, std::nullopt, "Supported: timer,ice,replaces,outbound"},
        {"INVITE", true, std::nullopt, "Supported: timer,gruu,ice,replaces,outbound"},
        {"UPDATE", false, std::nullopt, "Supported: timer,replaces,outbound"},
        {"UPDATE", false, std::string("v=0\r\n"), "Supported: timer,ice,replaces,outbound"},
        {"BYE", true, std::nullopt, "Supported: outbound"},
    };
    for (const Case& c : cases) {
        // Set again for each case because the agent is shared by the whole loop and would
        // otherwise keep the previous setting.
        ua.has_gruu = c.gruu;
        const std::string text = receivedRequest(ua, c.method)->replyText(200, {.body = c.body});
        EXPECT_TRUE(hasLine(text, c.supported)) << text;
    }
}

TEST_F(IncomingMessageTest, EveryReplyToOneRequestCarriesTheSameToTag) {
    auto request = receivedRequest(ua, "INVITE");
    // A 100 reply gets no generated tag; the first later reply, here 180, is where one appears.
    EXPECT_EQ(toLineOf(request->replyText(100)), "To: <sip:alice@example.com>");

    const std::string ringing = toLineOf(request->replyText(180));
    EXPECT_TRUE(
        std::regex_match(ringing, std::regex("To: <sip:alice@example\\.com>;tag=[a-z0-9]{10}")))
        << ringing;
    // The tag is random, so equal lines for 486 and for the stateless 500 mean that it was made
    // once and then reused.
    EXPECT_EQ(toLineOf(request->replyText(486)), ringing);
    EXPECT_EQ(toLineOf(request->statelessReplyText(500)), ringing);
    // The generated tag is kept apart from to_tag, so the request still reads as one received
    // without a tag.
    EXPECT_EQ(request->to_tag, std::nullopt);
}

TEST_F(IncomingMessageTest, ReplyToTagFollowsTheRequest) {
    // The call session's local tag on a To without one is appended.
    auto session_tagged = receivedRequest(ua, "INVITE");
    session_tagged->to_tag = "sessiontag";
    // Even a 100 carries a tag set by the session, unlike the generated one, which 100 leaves out.
    EXPECT_EQ(toLineOf(session_tagged->replyText(100)),
              "To: <sip:alice@example.com>;tag=sessiontag");
    EXPECT_EQ(session_tagged->replyTag(), "sessiontag");

    // An in-dialog request keeps its To as received.
    auto in_dialog = receivedRequest(ua, "BYE", std::string("dialogtag"));
    EXPECT_EQ(toLineOf(in_dialog->replyText(200)), "To: <sip:alice@example.com>;tag=dialogtag");
}

TEST_F(IncomingMessageTest, StatelessReplyEchoesViasAndIsSentOnTheTransport) {
    ua.connectTransport();
    auto request = receivedRequest(ua, "INVITE");
    // A stateless reply goes straight to the request's transport, without a server transaction, so
    // the transport has to be set first.
    request->transport = &ua.transport;
    request->reply_sl(404);

    ASSERT_EQ(ua.socket->sent.size(), 1u);
    const std::string& sent = ua.socket->sent.front();
    // A stateless reply echoes both Via lines in order but has no Record-Route or Supported line,
    // although the request is an INVITE with two recorded routes.
    const std::regex expected(
        "SIP/2\\.0 404 Not Found\r\n"
        "Via: SIP/2\\.0/WSS proxy\\.example\\.com;branch=z9hG4bK111\r\n"
        "Via: SIP/2\\.0/WSS edge\\.example\\.com;branch=z9hG4bK222\r\n"
        "To: <sip:alice@example\\.com>;tag=[a-z0-9]{10}\r\n"
        "From: \"Bob\" <sip:bob@example\\.org>;tag=fromtag1\r\n"
        "Call-ID: call-1\r\n"
        "CSeq: 5 INVITE\r\n"
        "Content-Length: 0\r\n\r\n");
    EXPECT_TRUE(std::regex_match(sent, expected)) << sent;
}

TEST_F(IncomingMessageTest, StatelessReplyToCancelCanCarryTheInvitesTag) {
    auto invite = receivedRequest(ua, "INVITE");
    auto cancel = receivedRequest(ua, "CANCEL");
    // Asking for the tag before any reply creates it; the later 487 then uses the same one, so the
    // CANCEL and INVITE replies agree.
    const std::string invite_tag = invite->replyTag();

    EXPECT_EQ(toLineOf(cancel->statelessReplyText(200, invite_tag)),
              "To: <sip:alice@example.com>;tag=" + invite_tag);
    EXPECT_EQ(toLineOf(invite->replyText(487)), "To: <sip:alice@example.com>;tag=" + invite_tag);
}

TEST_F(IncomingMessageTest, UnknownMethodKeepsItsNameInReplies) {
    auto request = receivedRequest(ua, "PUBLISH");
    // With no known method, the CSeq line still has to repeat the name the sender used.
    EXPECT_EQ(request->method, std::nullopt);
    const std::string text = request->replyText(405);
    EXPECT_TRUE(hasLine(text, "CSeq: 5 PUBLISH")) << text;
    EXPECT_TRUE(hasLine(request->statelessReplyText(501), "CSeq: 5 PUBLISH"));
}

TEST_F(IncomingMessageTest, NonAsciiBodyIsCountedInBytesAfterAWarning) {
    auto request = receivedRequest(ua, "INVITE");
    const std::string text = request->replyText(200, {.body = std::string("s=\xC3\xA9\r\n")});
    // The body is five characters but six bytes, because the accented letter takes two bytes in
    // UTF-8; the length counts bytes.
    EXPECT_TRUE(text.ends_with("Content-Length: 6\r\n\r\ns=\xC3\xA9\r\n")) << text;
    EXPECT_TRUE(
        ua.logged(LogLevel::warning, "WARNING Non-ASCII character detected in message body"));
}

TEST_F(IncomingMessageTest, StatusCodeOutsideRangeIsRefusedAndNothingSent) {
    ua.connectTransport();
    auto request = receivedRequest(ua, "INVITE");
    request->transport = &ua.transport;
    auto transaction =
        std::make_shared<RecordingServerTransaction>(ServerTransactionKind::invite, request);
    request->setServerTransaction(transaction);

    // These are the nearest values outside 100 to 699. Both ways of replying must throw, and the
    // emptiness checks after the loop show that nothing was passed on first.
    for (int code : {99, 700}) {
        const std::string message = "Invalid status_code: " + std::to_string(code);
        try {
            request->reply(code);
            ADD_FAILURE() << "reply accepted " << code;
        } catch (const TypeError& error) {
            EXPECT_EQ(error.what(), message);
        }
        try {
            request->reply_sl(code);
            ADD_FAILURE() << "reply_sl accepted " << code;
        } catch (const TypeError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
    EXPECT_TRUE(transaction->received.empty());
    EXPECT_TRUE(ua.socket->sent.empty());
}

TEST_F(IncomingMessageTest, ReplyGoesToTheServerTransaction) {
    auto request = receivedRequest(ua, "INVITE");
    // Replying before a transaction has been attached is a programming error and throws, unlike
    // replying after one has ended.
    EXPECT_THROW(request->reply(180), AssertionError);

    // The request does not keep the transaction alive, so this local pointer has to last until the
    // recorded replies have been checked.
    auto transaction =
        std::make_shared<RecordingServerTransaction>(ServerTransactionKind::invite, request);
    request->setServerTransaction(transaction);
    request->reply(180);
    request->reply(200, {.on_success = [] {}, .on_failure = [] {}});

    ASSERT_EQ(transaction->received.size(), 2u);
    EXPECT_EQ(transaction->received[0].status_code, 180);
    // Building the text a second time gives an equal string because the generated To tag stays the
    // same for this request.
    EXPECT_EQ(transaction->received[0].text, request->replyText(180));
    EXPECT_FALSE(transaction->received[0].has_success_callback);
    EXPECT_EQ(transaction->received[1].status_code, 200);
    EXPECT_TRUE(transaction->received[1].has_success_callback);
    EXPECT_TRUE(transaction->received[1].has_failure_callback);

    // A transaction that has ended leaves nothing to hand the reply to.
    transaction.reset();
    // Dropping the last owner empties the request's reference, and a later reply is then ignored
    // instead of throwing.
    EXPECT_EQ(request->server_transaction(), nullptr);
    EXPECT_NO_THROW(request->reply(486));
}

}  // namespace
}  // namespace ortane
