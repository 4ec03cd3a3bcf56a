#include <gtest/gtest.h>

#include "tests/lib/features/voice/application/voice_service_harness.h"
// clang-format off
#include "lib/features/voice/application/voice_connection_supervisor.h"
#include "support/fake_network_availability.h"
// clang-format on

namespace nembra::testing {
namespace {

using namespace std::chrono_literals;

// The supervisor over the voice service itself, on the fake facade and fake time.
class SupervisedVoiceServiceTest : public ::testing::Test, public VoiceServiceHarness {
protected:
    void SetUp() override {
        registerPhone();
        network.report(true);
        supervisor.start();
    }
    void TearDown() override { supervisor.dispose(); }

    // A liveness tick after the wall clock jumped by `gap` minus the tick's 10 s.
    void tickAfterGap(std::chrono::seconds gap) {
        time.setWallClock(time.now().addSecs((gap - 10s).count()));
        time.advance(10s);
        settle();
    }
    // Lets a recovery run: its delay, the old stack's shutdown grace, the new stack's start.
    void runFor(std::chrono::milliseconds span) {
        for (auto passed = 0ms; passed < span; passed += 50ms) {
            settle();
            time.advance(50ms);
        }
        settle();
    }

    FakeNetworkAvailability network;
    VoiceConnectionSupervisor supervisor{*service, network, time, time, log};
};

TEST_F(SupervisedVoiceServiceTest, ALongLivenessGapAfterSleepBuildsAFreshRegistration) {
    const std::size_t before = facades.made();
    tickAfterGap(44s);
    runFor(3s);
    EXPECT_EQ(facades.made(), before);
    EXPECT_EQ(state().connectionPhase(), VoiceConnectionPhase::registered);

    supervisor.handleSleep();
    EXPECT_EQ(state().connectionPhase(), VoiceConnectionPhase::suspended);
    tickAfterGap(10min);
    EXPECT_FALSE(state().sleeping());
    EXPECT_EQ(state().connectionPhase(), VoiceConnectionPhase::reconnecting);
    runFor(3s);
    ASSERT_EQ(facades.made(), before + 1);
    EXPECT_EQ(facades.records().back()->starts.size(), 1u);

    facade().reportRegistered();
    EXPECT_EQ(state().connectionPhase(), VoiceConnectionPhase::registered);
    EXPECT_EQ(supervisor.attempt(), 0);
    EXPECT_FALSE(supervisor.recoveryPending());
}

TEST_F(SupervisedVoiceServiceTest, ADroppedConnectionIsRebuiltAndAForbiddenOneLeftAlone) {
    const std::size_t before = facades.made();
    facade().emitTransport(ortane::TransportStateEnum::DISCONNECTED);
    runFor(3s);
    ASSERT_EQ(facades.made(), before + 1);
    facade().reportRegistered();

    facade().emitRegistration(ortane::RegistrationStateEnum::REGISTRATION_FAILED,
                              ortane::ErrorCause{403, "Forbidden", "Forbidden"});
    EXPECT_TRUE(state().registrationRejected());
    runFor(60s);
    EXPECT_EQ(facades.made(), before + 1);
}

}  // namespace
}  // namespace nembra::testing
