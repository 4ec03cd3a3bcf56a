#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "interop/baresip_process.h"
#include "interop/sip_phone_scenario.h"

namespace nembra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Gt;

// Calls between our phone (over the TLS WebSocket) and baresip, an ordinary SIP user agent
// (SIP over UDP through the same Kamailio, ICE without trickle, DTLS-SRTP, Opus with stereo
// hints under a payload type of its own, no a=mid). baresip's ICE skips loopback addresses,
// so it runs in a network namespace of the test's own Kamailio, which only root can make.
class BaresipCallTest : public SipPhoneScenarioTest {
protected:
    void SetUp() override {
        SipPhoneScenarioTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        if (::geteuid() != 0) {
            GTEST_SKIP() << "baresip runs in a network namespace of its own, which needs root";
        }
        ASSERT_EQ(::access("/usr/bin/baresip", X_OK), 0)
            << "baresip is not installed (scripts/bootstrap installs baresip-core)";
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        own = std::make_unique<OwnKamailioPeer>(std::string(NEMBRA_KAMAILIO_RUN_DIR) + "-" + name,
                                                true);
        ASSERT_TRUE(own->peer()) << own->error();
        ASSERT_FALSE(server().peerNetns.empty()) << "the peer namespace was not made";
        extraPeer = &*own->peer();
    }

    void TearDown() override {
        if (baresip) {
            baresip->stop();
            if (HasFailure()) {
                std::cout << baresip->lastLines(80);
            }
            baresip.reset();
        }
        SipPhoneScenarioTest::TearDown();
        own.reset();
    }

    const KamailioPeer& server() const { return *own->peer(); }

    // Our phone's media options: candidates on the address facing baresip only, no STUN.
    std::vector<std::string> media() const { return {"--media-address", server().udpHost}; }

    // Both sides counted packets in both directions: our phone's last report, and what baresip
    // reported at the call's end.
    void expectAudioBothWays(SipPhoneProcess& phone) {
        const std::vector<QJsonObject> reports = phone.events("media");
        ASSERT_FALSE(reports.empty());
        EXPECT_THAT(reports.back().value("packets_received").toInt(), Gt(0));
        EXPECT_THAT(reports.back().value("packets_sent").toInt(), Gt(0));
        ASSERT_TRUE(baresip->waitForLine("Transmit:")) << "baresip reported no call statistics";
        const auto packets = baresip->lastCallPackets();
        ASSERT_TRUE(packets);
        EXPECT_THAT(packets->first, Gt(0)) << "baresip sent nothing";
        EXPECT_THAT(packets->second, Gt(0)) << "baresip received nothing";
    }

    // baresip took each tone as an RFC 4733 event (its log tells them from INFO ones, which it
    // reports as "received DTMF").
    void expectTonesAsEvents(const std::string& tones) {
        for (const char tone : tones) {
            const std::string quoted = std::string("'") + tone + "'";
            EXPECT_EQ(baresip->linesWith("received event: " + quoted + " (end=1)"), 1u) << tone;
            EXPECT_EQ(baresip->linesWith("received DTMF: " + quoted), 0u) << tone << " by INFO";
        }
    }

    std::unique_ptr<OwnKamailioPeer> own;
    std::unique_ptr<BaresipProcess> baresip;
};

// baresip accepts telephone events at 8000 Hz only: the tones go as events at that clock.
TEST_F(BaresipCallTest, OurCallToBaresipCarriesAudioAndTonesThroughHoldAndResume) {
    baresip = std::make_unique<BaresipProcess>(server(), kCarol, folder);
    ASSERT_TRUE(baresip->waitForLine("[1 binding]")) << "baresip did not register";
    std::vector<std::string> options = {"--call",         "carol", "--dtmf",         "12#",
                                        "--hold-after",   "1",     "--resume-after", "2",
                                        "--hangup-after", "4"};
    const std::vector<std::string> address = media();
    options.insert(options.end(), address.begin(), address.end());
    SipPhoneProcess& alice = startPhone(kAlice, options, &server());

    ASSERT_EQ(alice.waitForExit(), 0);
    // Kamailio's UDP workers may pass baresip's 180 on after its 200, which then goes unseen.
    std::vector<std::string> states = callStates(alice.events());
    std::erase(states, "progress");
    EXPECT_THAT(states, ElementsAre("confirmed", "dtmf", "held", "resumed", "ended"));
    EXPECT_TRUE(baresip->waitForLine("Call established"));
    // The hold and resume offers list the candidates again, as every description must for a
    // peer without trickle ICE.
    EXPECT_EQ(baresip->linesWith("no remote candidates"), 0u);
    expectTonesAsEvents("12#");
    expectAudioBothWays(alice);
}

// baresip offers telephone events at 8000 Hz alone: the answer takes them, and tones go there.
TEST_F(BaresipCallTest, BaresipsCallToUsCarriesAudioBothWaysAndTones) {
    std::vector<std::string> options = {"--answer", "--dtmf", "47", "--hangup-after", "3"};
    const std::vector<std::string> address = media();
    options.insert(options.end(), address.begin(), address.end());
    SipPhoneProcess& alice = startPhone(kAlice, options, &server());
    ASSERT_TRUE(alice.waitForEvent("registered"));
    baresip = std::make_unique<BaresipProcess>(
        server(), kCarol, folder, std::vector<std::string>{"/dial sip:alice@" + server().domain});

    ASSERT_EQ(alice.waitForExit(), 0);
    EXPECT_THAT(callStates(alice.events()),
                ElementsAre("incoming", "progress", "confirmed", "dtmf", "ended"));
    EXPECT_EQ(eventText(alice.events("incoming").at(0), "from"), "carol");
    expectTonesAsEvents("47");
    expectAudioBothWays(alice);
}

}  // namespace
}  // namespace nembra::testing
