/*
 * Checks that received and outgoing messages turn their body into a session description on request
 * and keep the result. Later calls return the kept description even if the body has changed, until
 * parseSDP is called with true. A missing or broken body gives a description without media.
 */
#include <gtest/gtest.h>

#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/message/parser.h"
#include "support/fake_ua.h"
#include "tests/ortane/support/sdp_fixtures.h"

namespace ortane {
namespace {

using testing::FakeUa;
using testing::sdpFixture;

// Builds a complete INVITE around the body, with Content-Length taken from the body's byte count
// so that it matches for a fixture of any size.
std::string inviteWithBody(const std::string& body) {
    return "INVITE sip:bob@biloxi.example.com SIP/2.0\r\n"
           "Via: SIP/2.0/WSS pc33.atlanta.example.com;branch=z9hG4bK776asdhds\r\n"
           "To: Bob <sip:bob@biloxi.example.com>\r\n"
           "From: Alice <sip:alice@atlanta.example.com>;tag=1928301774\r\n"
           "Call-ID: a84b4c76e66710@pc33.atlanta.example.com\r\n"
           "CSeq: 314159 INVITE\r\n"
           "Contact: <sip:alice@pc33.atlanta.example.com;transport=ws>\r\n"
           "Content-Type: application/sdp\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

class MessageSdpTest : public ::testing::Test {
protected:
    FakeUa ua;
};

TEST_F(MessageSdpTest, ReceivedBodyIsParsedOnceAndKept) {
    const std::shared_ptr<IncomingMessage> invite =
        parseMessage(inviteWithBody(sdpFixture("browser_offer.sdp")), ua);
    ASSERT_TRUE(invite);
    // Receiving the message does not parse the body; the first parseSDP call does.
    EXPECT_FALSE(invite->sdp.has_value());

    const sdp::Description& first = invite->parseSDP();
    ASSERT_EQ(first.media.size(), 3u);
    EXPECT_EQ(first.media[1].type(), "video");
    // Equal addresses show that the returned reference points into the message's own sdp field.
    EXPECT_EQ(&invite->sdp.value(), &first);

    invite->body = "v=0\r\n";
    EXPECT_EQ(invite->parseSDP().media.size(), 3u);  // kept, not parsed again
    // Forcing a new parse replaces the kept description: the body is now a version line alone, so
    // the three media sections are gone.
    EXPECT_TRUE(invite->parseSDP(true).media.empty());
}

TEST_F(MessageSdpTest, MissingOrBrokenBodyHoldsAnEmptyMediaList) {
    IncomingResponse empty(ua.logger());
    EXPECT_TRUE(empty.parseSDP().media.empty());
    // An absent body is a normal case and logs nothing, whereas the broken one below logs a
    // warning that names the line.
    EXPECT_FALSE(ua.logged(LogLevel::warning, "parseSDP()"));

    IncomingResponse broken(ua.logger());
    broken.body = "v=0\r\nm=audio\r\n";
    EXPECT_TRUE(broken.parseSDP().media.empty());
    EXPECT_TRUE(ua.logged(LogLevel::warning,
                          "parseSDP() | the body is no session description: "
                          "line 2: "));
}

TEST_F(MessageSdpTest, OutgoingBodyIsParsedOnceAndKept) {
    OutgoingRequest request(SipMethod::INVITE, URI("sip", "bob", "example.com"), ua);
    EXPECT_TRUE(request.parseSDP().media.empty());  // no body yet

    request.body = sdpFixture("webrtcbin_offer.sdp");
    // The empty result from before the body was set is kept too, so code that sets a body after
    // parsing has to force a new parse.
    EXPECT_TRUE(request.parseSDP().media.empty());  // kept from the first call
    const sdp::Description& offer = request.parseSDP(true);
    ASSERT_EQ(offer.media.size(), 1u);
    EXPECT_EQ(offer.media[0].mid(), "audio0");
}

}  // namespace
}  // namespace ortane
