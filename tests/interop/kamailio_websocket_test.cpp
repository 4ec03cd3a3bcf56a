/*
 * Checks the TLS side of the WebSocket connection to the test Kamailio: it opens when the probe is
 * given the test authority, and is refused when the authority that signed the server's certificate
 * is not among the trusted ones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "interop/kamailio_peer.h"
#include "interop/sip_websocket_probe.h"
#include "support/test_certificates.h"

namespace nembra::testing {
namespace {

using ::testing::HasSubstr;

class KamailioWebSocketTest : public KamailioPeerTest {};

TEST_F(KamailioWebSocketTest, OpensWithTheSipSubprotocolWhenTheTestAuthorityIsTrusted) {
    SipWebSocketProbe probe(peer.wssUrl, peer.caFile);
    ASSERT_TRUE(probe.open()) << probe.closeReason().value_or("no report");
}

TEST_F(KamailioWebSocketTest, RefusesTheServerWhenItsAuthorityIsNotTrusted) {
    TestCertificates unrelated;
    ASSERT_TRUE(unrelated.ok()) << unrelated.error().toStdString();
    const struct {
        const char* name;
        std::optional<std::string> bundle;
    } cases[] = {
        {"the system's authorities only", std::nullopt},
        {"an unrelated authority as well", unrelated.path("other-ca.pem").toStdString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SipWebSocketProbe probe(peer.wssUrl, c.bundle);
        EXPECT_FALSE(probe.open());
        // The reason must name the certificate, since a server that is down would also make open()
        // fail.
        ASSERT_TRUE(probe.closeReason());
        EXPECT_THAT(*probe.closeReason(), HasSubstr("certificate"));
    }
}

}  // namespace
}  // namespace nembra::testing
