/*
 * Assembles requests and responses field by field, without the parser, and checks both the verdict
 * of sanityCheck and whether an answer went out. A RequestShape describes how a message departs
 * from a well-formed default; request() and response() turn it into a message through
 * addCommonHeaders. The fixture's FakeUa holds the state the checks touch: log entries, server
 * transactions and the socket's sent texts. Its transport is connected before each test, and tests
 * that run several cases clear the log or the sent list where earlier entries would blur the
 * result.
 */
#include "ortane/message/sanity_check.h"

#include <gtest/gtest.h>

#include <regex>

#include "ortane/message/incoming_message.h"
#include "support/fake_ua.h"

namespace ortane {
namespace {

using testing::FakeUa;
using testing::RecordingServerTransaction;

// The defaults describe an INVITE without a To tag that passes the checks, so a test changes just
// the members it is about. content_length and body are independent, which allows lengths that do
// not match.
struct RequestShape {
    std::string method = "INVITE";
    std::string branch = "z9hG4bK111";
    std::optional<std::string> to_tag;
    std::string to_scheme = "sip";
    std::string call_id = "3848276298220188511@atlanta.example.com";
    std::string from_tag = "9fxced76sl";
    std::int64_t cseq = 1;
    std::optional<std::string> content_length;
    std::string body;
    std::string omitted_header;  // left out of the header map
};

// Fills the header map and the typed fields from the same values, because no parser runs here to
// keep them in step. Omitting a header affects the map alone: the typed field is still set, so a
// test for a missing header shows that the map is what gets consulted.
void addCommonHeaders(IncomingMessage& message, const RequestShape& shape) {
    auto put = [&](std::string_view name, std::string value) {
        if (name != shape.omitted_header) {
            message.addHeader(name, std::move(value));
        }
    };
    put("Via", "SIP/2.0/WSS pc33.atlanta.example.com;branch=" + shape.branch);
    message.via_branch = shape.branch;
    std::string to_raw = "<" + shape.to_scheme + ":bob@biloxi.example.com>";
    ParameterList to_params;
    if (shape.to_tag) {
        to_raw += ";tag=" + *shape.to_tag;
        to_params.emplace_back("tag", shape.to_tag);
    }
    put("To", to_raw);
    // The typed To gets the same scheme as the raw text, so checks on either form see the same
    // URI.
    URI to_uri("sip", "bob", "biloxi.example.com");
    to_uri.setScheme(shape.to_scheme);
    message.to = NameAddrHeader(to_uri, std::nullopt, to_params);
    message.to_tag = shape.to_tag;
    put("From", "Alice <sip:alice@atlanta.example.com>;tag=" + shape.from_tag);
    message.from_tag = shape.from_tag;
    put("Call-ID", shape.call_id);
    message.call_id = shape.call_id;
    // Gives "1 INVITE" for the default shape.
    put("CSeq", std::to_string(shape.cseq) + " " + shape.method);
    message.cseq = shape.cseq;
    message.method = SipMethodHelper::fromString(std::string_view(shape.method));
    message.method_name = shape.method;
    if (shape.content_length) {
        put("Content-Length", *shape.content_length);
    }
    message.body = shape.body;
}

// The message stores a plain pointer to ua's transport, so ua has to outlive it.
std::shared_ptr<IncomingRequest> request(FakeUa& ua, const RequestShape& shape = {}) {
    auto message = std::make_shared<IncomingRequest>(ua);
    addCommonHeaders(*message, shape);
    message->ruri = URI("sip", "bob", "biloxi.example.com");
    message->transport = &ua.transport;
    return message;
}

// A response is built with the logger alone and gets no transport.
std::shared_ptr<IncomingResponse> response(FakeUa& ua, const RequestShape& shape = {}) {
    auto message = std::make_shared<IncomingResponse>(ua.logger());
    addCommonHeaders(*message, shape);
    message->status_code = 200;
    message->reason_phrase = "OK";
    return message;
}

class SanityCheckTest : public ::testing::Test {
protected:
    // With the transport connected from the start, an empty sent list means that nothing was
    // answered, not that sending was impossible.
    void SetUp() override { ua.connectTransport(); }

    bool check(IncomingMessage& message) { return sanityCheck(message, ua, &ua.transport); }

    std::vector<std::string>& sent() { return ua.socket->sent; }

    // Cuts the most recent sent text at its first CRLF, or gives an empty string when nothing was
    // sent, so a comparison fails cleanly instead of reading past an empty list.
    std::string sentStatusLine() const {
        return ua.socket->sent.empty()
                   ? std::string()
                   : ua.socket->sent.back().substr(0, ua.socket->sent.back().find("\r\n"));
    }

    FakeUa ua;
};

TEST_F(SanityCheckTest, WellFormedMessagesPass) {
    EXPECT_TRUE(check(*request(ua)));
    EXPECT_TRUE(check(*response(ua)));
    EXPECT_TRUE(sent().empty());
}

// Neither kind of message may be answered when a mandatory header is absent; the sole trace is a
// debug log line.
TEST_F(SanityCheckTest, MissingMandatoryHeaderDropsWithoutAnswer) {
    // Pairs the header to leave out with the spelling the log uses for it, such as "Call-ID" and
    // "call_id".
    const std::pair<std::string, std::string> cases[] = {
        {"From", "from"}, {"To", "to"}, {"Call-ID", "call_id"}, {"CSeq", "cseq"}, {"Via", "via"},
    };
    for (const auto& [header, listed] : cases) {
        RequestShape shape;
        shape.omitted_header = header;
        // The log text ends in "dropping the response" for requests too, so one expected line
        // serves both kinds.
        const std::string line =
            "missing mandatory header field : " + listed + ", dropping the response";
        for (bool is_request : {true, false}) {
            // Without this, the line logged for the request would also satisfy the check for the
            // response.
            ua.log_events.clear();
            EXPECT_FALSE(is_request ? check(*request(ua, shape)) : check(*response(ua, shape)))
                << header;
            EXPECT_TRUE(ua.logged(LogLevel::debug, line)) << line;
        }
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(SanityCheckTest, RequestFailuresAreAnsweredStatelessly) {
    struct Case {
        std::string what;
        RequestShape shape;
        std::string status_line;
    };
    RequestShape tel;
    tel.to_scheme = "tel";
    RequestShape sips;
    sips.to_scheme = "sips";
    RequestShape looped;
    looped.call_id = "pfx01abcdefghijklmno";
    RequestShape short_body;
    short_body.content_length = "10";
    short_body.body = "v=0\r\n";
    // Each shape differs from the passing default in one respect, so the status line can be traced
    // to it. The short body announces 10 octets and delivers 5.
    const Case cases[] = {
        {"tel To URI", tel, "SIP/2.0 416 Unsupported URI Scheme"},
        {"sips To URI", sips, "SIP/2.0 416 Unsupported URI Scheme"},
        {"own Call-ID prefix", looped, "SIP/2.0 482 Loop Detected"},
        {"body shorter than Content-Length", short_body, "SIP/2.0 400 Bad Request"},
    };
    for (const Case& c : cases) {
        sent().clear();
        EXPECT_FALSE(check(*request(ua, c.shape))) << c.what;
        ASSERT_EQ(sent().size(), 1u) << c.what;
        EXPECT_EQ(sentStatusLine(), c.status_line) << c.what;
        // The requests have no To tag, so the answer must add one of ten lower-case letters or
        // digits.
        EXPECT_TRUE(std::regex_search(
            sent().front(),
            std::regex("\r\nTo: <[a-z]+:bob@biloxi\\.example\\.com>;tag=[a-z0-9]{10}\r\n")))
            << sent().front();
    }
}

// Requests close to the failures above that must still pass. The agent's own Call-ID prefix counts
// as a loop only without a To tag, and "pfx0" is too short to contain the prefix. A body longer
// than announced, 11 octets against 10, is accepted, as is one of exactly the announced size; the
// length "ten" does not fail the request.
TEST_F(SanityCheckTest, PassingEdgesOfTheRequestChecks) {
    struct Case {
        std::string what;
        RequestShape shape;
    };
    RequestShape in_dialog_loop;
    in_dialog_loop.call_id = "pfx01abcdefghijklmno";
    in_dialog_loop.to_tag = "8321234356";
    RequestShape short_call_id;
    short_call_id.call_id = "pfx0";
    RequestShape multibyte_body;
    multibyte_body.content_length = "10";
    multibyte_body.body = "abcdefghi\xC3\xA9";  // ten characters, eleven octets
    RequestShape exact_body;
    exact_body.content_length = "5";
    exact_body.body = "v=0\r\n";
    RequestShape unparsable_length;
    unparsable_length.content_length = "ten";
    const Case cases[] = {
        {"own prefix with a To tag", in_dialog_loop},
        {"Call-ID shorter than the prefix", short_call_id},
        {"multi-byte body", multibyte_body},
        {"exact body", exact_body},
        {"unparsable Content-Length", unparsable_length},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(check(*request(ua, c.shape))) << c.what;
    }
    EXPECT_TRUE(sent().empty());
}

// The value 4294967295 is 2^32 - 1 and must still be accepted. Require may name extensions the
// stack supports, in either letter case as in "Replaces", while CANCEL passes even with 100rel
// listed.
TEST_F(SanityCheckTest, PassingEdgesOfTheVersionCSeqAndRequireChecks) {
    const struct {
        const char* what;
        std::string method;
        std::string version;
        std::string cseq;
        std::string require;
    } cases[] = {
        {"version in lower case", "OPTIONS", "sip/2.0", "1 OPTIONS", ""},
        {"largest 32-bit sequence number", "OPTIONS", "SIP/2.0", "4294967295 OPTIONS", ""},
        {"extensions the stack takes part in", "INVITE", "SIP/2.0", "1 INVITE", "timer, Replaces"},
        {"CANCEL ignores Require", "CANCEL", "SIP/2.0", "1 CANCEL", "100rel"},
    };
    for (const auto& c : cases) {
        RequestShape shape;
        shape.method = c.method;
        auto message = request(ua, shape);
        message->sip_version = c.version;
        // Replaces the CSeq text that the shape produced, since the shape itself would write "1"
        // for each of these rows.
        message->setHeader("CSeq", c.cseq);
        if (!c.require.empty()) {
            message->addHeader("Require", c.require);
        }
        EXPECT_TRUE(check(*message)) << c.what;
    }
    EXPECT_TRUE(sent().empty());
}

// SIP does not allow a response to an ACK, so a failed check may only drop it.
TEST_F(SanityCheckTest, AnAckFailingACheckIsDroppedWithoutAnswer) {
    RequestShape ack;
    ack.method = "ACK";
    auto message = request(ua, ack);
    message->sip_version = "SIP/3.0";
    EXPECT_FALSE(check(*message));
    EXPECT_TRUE(sent().empty());
}

// The steps build on each other: the transactions registered along the way decide what the later
// requests match, and the sent list is not cleared in between.
TEST_F(SanityCheckTest, RetransmissionIsDroppedAndMergedRequestAnswered) {
    auto first = request(ua);
    ua.server_transactions.push_back(
        std::make_shared<RecordingServerTransaction>(ServerTransactionKind::invite, first));

    // The same branch as the registered INVITE marks a retransmission, which is dropped silently.
    EXPECT_FALSE(check(*request(ua)));
    EXPECT_TRUE(sent().empty());

    // Same Call-ID, From tag and CSeq but another branch: the request arrived by a second path and
    // is answered with 482. Raising CSeq to 2 makes it a different request, which passes.
    RequestShape merged;
    merged.branch = "z9hG4bK999";
    EXPECT_FALSE(check(*request(ua, merged)));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sentStatusLine(), "SIP/2.0 482 Loop Detected");

    RequestShape next_cseq = merged;
    next_cseq.cseq = 2;
    EXPECT_TRUE(check(*request(ua, next_cseq)));

    // A non-INVITE request is looked up among the non-INVITE transactions only.
    RequestShape cancel;
    cancel.method = "CANCEL";
    // The CANCEL shares its branch with the registered INVITE and still passes. Once a CANCEL is
    // registered as a non-INVITE transaction, the same request is dropped as a repeat.
    EXPECT_TRUE(check(*request(ua, cancel)));
    ua.server_transactions.push_back(std::make_shared<RecordingServerTransaction>(
        ServerTransactionKind::nonInvite, request(ua, cancel)));
    EXPECT_FALSE(check(*request(ua, cancel)));
    // Still the single 482 from the merged request; the repeated CANCEL added no answer.
    EXPECT_EQ(sent().size(), 1u);
}

// Responses are never answered, so each fault has to show up in the log: a second Via, and a body
// of 5 octets where 10 were announced.
TEST_F(SanityCheckTest, MalformedResponsesAreDroppedWithoutAnswer) {
    auto two_vias = response(ua);
    two_vias->addHeader("Via", "SIP/2.0/WSS proxy.example.com;branch=z9hG4bK222");
    EXPECT_FALSE(check(*two_vias));
    EXPECT_TRUE(ua.logged(LogLevel::debug,
                          "more than one Via header field present in the response, dropping "
                          "the response"));

    RequestShape short_body;
    short_body.content_length = "10";
    short_body.body = "12345";
    EXPECT_FALSE(check(*response(ua, short_body)));
    EXPECT_TRUE(ua.logged(LogLevel::debug,
                          "message body length is lower than the value in Content-Length header "
                          "field, dropping the response"));
    EXPECT_TRUE(sent().empty());
}

// The answer repeats both Via lines in their original order and copies From, Call-ID and CSeq; To
// gains a tag.
TEST_F(SanityCheckTest, StatelessAnswerEchoesTheRequest) {
    RequestShape shape;
    shape.to_scheme = "tel";
    auto message = request(ua, shape);
    message->addHeader("Via", "SIP/2.0/WSS edge.example.com;branch=z9hG4bK222");
    EXPECT_FALSE(check(*message));

    ASSERT_EQ(sent().size(), 1u);
    const std::regex expected(
        "SIP/2\\.0 416 Unsupported URI Scheme\r\n"
        "Via: SIP/2\\.0/WSS pc33\\.atlanta\\.example\\.com;branch=z9hG4bK111\r\n"
        "Via: SIP/2\\.0/WSS edge\\.example\\.com;branch=z9hG4bK222\r\n"
        "To: <tel:bob@biloxi\\.example\\.com>;tag=[a-z0-9]{10}\r\n"
        "From: Alice <sip:alice@atlanta\\.example\\.com>;tag=9fxced76sl\r\n"
        "Call-ID: 3848276298220188511@atlanta\\.example\\.com\r\n"
        "CSeq: 1 INVITE\r\n"
        "\r\n");
    // regex_match has to cover the whole text, so an extra header, a changed order or a body would
    // fail the test.
    EXPECT_TRUE(std::regex_match(sent().front(), expected)) << sent().front();
}

// Tries a null transport and then a disconnected one. The verdict must stay false in both cases
// even though the 416 cannot go out.
TEST_F(SanityCheckTest, AnswerThatCannotBeSentStillFails) {
    RequestShape shape;
    shape.to_scheme = "tel";
    auto message = request(ua, shape);
    EXPECT_FALSE(sanityCheck(*message, ua, nullptr));
    ua.transport.disconnect();
    EXPECT_FALSE(check(*message));
    EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace ortane
