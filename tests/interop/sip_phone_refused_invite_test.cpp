#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "interop/sip_phone_scenario.h"
#include "interop/sip_websocket_probe.h"
#include "ortane/message/outgoing_request.h"
#include "support/fake_ua.h"

namespace nembra::testing {
namespace {

using ortane::SipMethod;
using ortane::URI;

// An INVITE from outside the domain, written by hand, whose body says it is SDP and is not: the
// called phone refuses it through the server before it announces any call.
class SipPhoneRefusedInviteTest : public SipPhoneOwnServerTest {};

TEST_F(SipPhoneRefusedInviteTest, AnInviteWhoseBodyIsNoSessionDescriptionIsRefused488Unannounced) {
    SipPhoneProcess& bob = startPhone(kBob, {"--answer", "--loopback-media"}, &server());
    ASSERT_TRUE(bob.waitForEvent("registered"));

    SipWebSocketProbe probe(server().wssUrl, server().caFile);
    ASSERT_TRUE(probe.open()) << probe.closeReason().value_or("no report");
    ortane::testing::FakeUa ua;
    ua.own_uri = URI("sip", std::string("eve"), "example.org");
    ortane::OutgoingRequestParams dialog;
    dialog.call_id = "interop-" + uniqueToken();
    dialog.from_tag = uniqueToken();
    dialog.cseq = 1;
    ortane::OutgoingRequest invite(
        SipMethod::INVITE, URI("sip", std::string(kBob.name), server().domain), ua, dialog,
        {"Contact: <sip:eve@" + ua.via_host + ";transport=ws>", "Content-Type: application/sdp"},
        "<html><img src=\"http://192.0.2.1/p.png\"></html>");
    invite.setHeader("via", "SIP/2.0/WSS " + ua.via_host + ";branch=z9hG4bK" + uniqueToken());
    ASSERT_TRUE(probe.send(invite.toString()));

    const auto response = probe.waitForFinalResponse(*dialog.call_id, ua);
    ASSERT_TRUE(response) << probe.closeReason().value_or("no response");
    EXPECT_EQ(response->status_code, 488) << response->data;
    EXPECT_TRUE(bob.events("incoming").empty()) << bob.lastLines(20);
}

}  // namespace
}  // namespace nembra::testing
