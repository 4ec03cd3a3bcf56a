/*
 * Sends single SIP requests to the test Kamailio over a TLS WebSocket and checks the final
 * response to each. SetUp finds the peer and opens the probe; a test then sets the user agent's
 * own URI, builds a request on a fresh dialog and hands it to exchange, which adds the Via header,
 * sends it and waits. The tests cover the digest challenge for a REGISTER without credentials and
 * the answer to an OPTIONS.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "interop/kamailio_peer.h"
#include "interop/sip_websocket_probe.h"
#include "ortane/grammar/grammar.h"
#include "ortane/grammar/parsed_data.h"
#include "ortane/message/outgoing_request.h"
#include "support/fake_ua.h"

namespace nembra::testing {
namespace {

using ortane::SipMethod;
using ortane::URI;

// Requests written by hand with the stack's own request builder, for a server that has not seen
// this user agent before.
class KamailioRegistrarTest : public KamailioPeerTest {
protected:
    void SetUp() override {
        KamailioPeerTest::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so without this check the
        // probe would be opened with an empty URL.
        if (HasFatalFailure()) {
            return;
        }
        ua.display_name.reset();
        probe = std::make_unique<SipWebSocketProbe>(peer.wssUrl, peer.caFile);
        ASSERT_TRUE(probe->open()) << probe->closeReason().value_or("no report");
    }

    // Sends the request and returns its final response, or null when none came.
    std::shared_ptr<ortane::IncomingMessage> exchange(ortane::OutgoingRequest& request) {
        // RFC 3261 branches begin with z9hG4bK; the new token after it makes each request a
        // transaction of its own.
        request.setHeader("via", "SIP/2.0/WSS " + ua.via_host + ";branch=z9hG4bK" + uniqueToken());
        EXPECT_TRUE(probe->send(request.toString()));
        return probe->waitForFinalResponse(request.call_id, ua);
    }

    // A new Call-ID and From tag keep the server from matching the request to an earlier one,
    // which matters when a test sends several over one connection.
    ortane::OutgoingRequestParams freshDialog(std::optional<URI> to = std::nullopt) const {
        ortane::OutgoingRequestParams params;
        params.to_uri = std::move(to);
        params.call_id = "interop-" + uniqueToken();
        params.from_tag = uniqueToken();
        params.cseq = 1;
        return params;
    }

    ortane::testing::FakeUa ua;
    std::unique_ptr<SipWebSocketProbe> probe;
};

TEST_F(KamailioRegistrarTest, RegisterWithoutCredentialsGetsADigestChallengeForItsDomain) {
    // The configured SIP domain, and the server's own address, which is local as well.
    for (const std::string& domain : {peer.domain, std::string("127.0.0.1")}) {
        SCOPED_TRACE(domain);
        // A REGISTER carries the address of record in To, so the same URI serves as the user
        // agent's own and as the dialog's target.
        ua.own_uri = URI("sip", kAlice.name, domain);
        ortane::OutgoingRequest request(SipMethod::REGISTER, URI("sip", std::nullopt, domain), ua,
                                        freshDialog(ua.own_uri),
                                        {"Contact: <sip:" + std::string(kAlice.name) + "@" +
                                             ua.via_host + ";transport=ws>;expires=60",
                                         "Expires: 60"});

        auto response = exchange(request);
        ASSERT_TRUE(response) << probe->closeReason().value_or("no response");
        // A registrar challenges with 401 and WWW-Authenticate; 407 would be a proxy's challenge.
        ASSERT_EQ(response->status_code, 401) << response->data;
        const auto challenge = response->getHeader("WWW-Authenticate");
        ASSERT_TRUE(challenge) << response->data;

        ortane::GrammarResult parsed = ortane::Grammar::parse(*challenge, "WWW_Authenticate");
        ASSERT_TRUE(parsed) << *challenge;
        const std::shared_ptr<const ortane::ParsedData> data = parsed.value().asParsedData();
        ASSERT_TRUE(data);
        EXPECT_EQ(data->rare().realm, domain);
        ASSERT_TRUE(data->rare().nonce);
        EXPECT_FALSE(data->rare().nonce->empty());
        EXPECT_EQ(data->rare().qop, std::vector<std::string>{"auth"});
    }
}

TEST_F(KamailioRegistrarTest, OptionsToTheServerIsAnswered) {
    ua.own_uri = URI("sip", kBob.name, peer.domain);
    ortane::OutgoingRequest request(SipMethod::OPTIONS, URI("sip", std::nullopt, peer.domain), ua,
                                    freshDialog());

    auto response = exchange(request);
    ASSERT_TRUE(response) << probe->closeReason().value_or("no response");
    EXPECT_EQ(response->status_code, 200) << response->data;
    EXPECT_EQ(response->call_id, request.call_id);
}

}  // namespace
}  // namespace nembra::testing
