/*
 * Tests the supervisor's recovery rules on a fake voice service, fake network and fake time. A
 * test changes the service state, reports a network or signals sleep and wake; the supervisor
 * reacts by setting timers, and advancing the clock lets them fire into reconnects or environment
 * updates that the fakes record. A reconnect puts the fake service back to connecting, as a real
 * attempt would, until the test calls registered(). The timings are exact, so many tests check
 * just before a limit and then at it.
 */
#include "lib/features/voice/application/voice_connection_supervisor.h"

#include <gtest/gtest.h>

#include "lib/core/diagnostics/app_log.h"
#include "support/fake_network_availability.h"
#include "support/fake_time.h"
#include "support/fake_voice_service.h"
#include "support/qt_test_application.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using Registration = VoiceRegistrationPhase;
using Transport = VoiceTransportPhase;

VoiceCall ringingCall() {
    VoiceCall::Fields fields;
    fields.id = QStringLiteral("call-1");
    return VoiceCall(fields);
}

class VoiceConnectionSupervisorTest : public ::testing::Test {
protected:
    VoiceConnectionSupervisorTest() {
        testing::ensureCoreApplication();
        // Notes when each attempt ran and returns the state to connecting. That also clears the
        // stale flag, so an attempt isn't followed by another recovery for the same reason.
        voice.onReconnect = [this] {
            reconnectTimes.push_back(time.monotonic());
            voice.change({.registration = Registration::connecting,
                          .transport = Transport::connecting,
                          .connectionStale = false});
        };
    }

    // The supervisor hears network reports from its construction on, so this one is the first and
    // leaves one environment update behind, which later counts start from.
    void SetUp() override {
        registered();
        network.report(true);
        supervisor.start();
    }

    void registered() {
        voice.change({.registration = Registration::registered,
                      .transport = Transport::connected,
                      .connectionStale = false,
                      .recovering = false});
    }
    void transportDrops() { voice.change({.transport = Transport::disconnected}); }
    // A liveness tick that finds `gap` since the one before: the wall clock jumps as it does
    // over a suspend, then the tick comes.
    void tickAfterGap(std::chrono::seconds gap) {
        // Moves to a multiple of 10 s: from 23 s it advances 7 s to 30 s. When already on one it
        // advances a full 10 s, which reaches the next tick.
        time.advance(10s - (time.monotonic() % 10s));  // onto a tick
        // The tick itself adds the last 10 s, so for a gap of 45 s the wall clock jumps by 35 s.
        time.setWallClock(time.now().addSecs((gap - 10s).count()));
        time.advance(10s);
    }
    // Searches the whole log, so it tells that a message was written but not when.
    bool logged(const QString& message) {
        for (const auto& entry : log.entries()) {
            if (entry.message() == message) {
                return true;
            }
        }
        return false;
    }

    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    testing::FakeVoiceService voice;
    testing::FakeNetworkAvailability network;
    // Declared after the objects it refers to, so that it is built after them and destroyed before
    // them.
    VoiceConnectionSupervisor supervisor{voice, network, time, time, log};
    std::vector<std::chrono::milliseconds> reconnectTimes;
};

TEST_F(VoiceConnectionSupervisorTest,
       ADroppedTransportRecoversAfterOneSecondAndStartsOverOnSuccess) {
    EXPECT_TRUE(logged("Connection registered; registration=registered, transport=connected"));
    transportDrops();
    EXPECT_TRUE(supervisor.recoveryPending());
    time.advance(999ms);
    EXPECT_EQ(voice.reconnects, 0);
    time.advance(1ms);
    EXPECT_EQ(voice.reconnects, 1);
    EXPECT_TRUE(logged("Reconnect attempt 1"));
    EXPECT_TRUE(supervisor.watchdogPending());  // the new registration is connecting

    registered();
    EXPECT_EQ(supervisor.attempt(), 0);
    EXPECT_FALSE(supervisor.watchdogPending());
    transportDrops();
    // One second again and not two, because the successful registration reset the attempt count.
    time.advance(1s);
    EXPECT_EQ(voice.reconnects, 2);
}

TEST_F(VoiceConnectionSupervisorTest, FailedReconnectsBackOffUpToThirtySeconds) {
    voice.failReconnects = "socket closed";
    transportDrops();
    // The attempts fall at 1, 3, 7, 15, 30, 60, 90 and 120 s, so 200 s is ample for the eight that
    // the seven gaps need.
    time.advance(200s);
    ASSERT_GE(reconnectTimes.size(), 8u);
    std::vector<std::chrono::milliseconds> gaps;
    for (std::size_t i = 1; i < 8; ++i) {
        gaps.push_back(reconnectTimes[i] - reconnectTimes[i - 1]);
    }
    const std::vector<std::chrono::milliseconds> expected{2s, 4s, 8s, 15s, 30s, 30s, 30s};
    EXPECT_EQ(gaps, expected);
    EXPECT_EQ(log.entries().back().operation(), QStringLiteral("recovery"));
}

TEST_F(VoiceConnectionSupervisorTest, APendingRecoveryKeepsItsTimeUnlessAWakeOrNetworkReplacesIt) {
    // The drop at 0 ms plans a reconnect for 1000 ms, and each event comes at 500 ms. A further
    // failure or a re-evaluation must not push that time back, or frequent state changes could
    // postpone recovery for ever. A new network or a wake starts a new delay: 500 + 1000 = 1500
    // ms.
    const struct {
        const char* what;
        std::function<void()> meanwhile;
        std::chrono::milliseconds firesAt;
    } cases[] = {
        {"another failure report",
         [this] { voice.change({.registration = Registration::unregistered}); }, 1000ms},
        {"a re-evaluation", [this] { supervisor.reevaluate(); }, 1000ms},
        {"a change of network", [this] { network.report(true); }, 1500ms},
        {"a wake", [this] { supervisor.handleWake(); }, 1500ms},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        registered();
        // The state and the recorded times are reset for each row, as all rows share one
        // supervisor.
        reconnectTimes.clear();
        const auto start = time.monotonic();
        transportDrops();
        time.advance(500ms);
        item.meanwhile();
        time.advance(2s);
        ASSERT_EQ(reconnectTimes.size(), 1u);
        EXPECT_EQ(reconnectTimes[0] - start, item.firesAt);
        time.advance(3s);  // past the wake repeat window
    }
}

TEST_F(VoiceConnectionSupervisorTest, ARegistrationStuckConnectingIsRetriedAfterTwelveSeconds) {
    voice.change({.registration = Registration::connecting, .transport = Transport::connecting});
    EXPECT_TRUE(supervisor.watchdogPending());
    time.advance(11'999ms);
    EXPECT_TRUE(voice.environmentUpdates.size() == 1);  // only the first network report
    time.advance(1ms);
    // At 12 s the watchdog only marks the connection as invalid; the reconnect follows after the
    // usual one-second delay, 13 s after the start.
    ASSERT_EQ(voice.environmentUpdates.size(), 2u);
    EXPECT_TRUE(voice.environmentUpdates[1].invalidate);
    EXPECT_EQ(voice.reconnects, 0);
    time.advance(1s);
    EXPECT_EQ(voice.reconnects, 1);
}

TEST_F(VoiceConnectionSupervisorTest, RejectedCredentialsStopRecoveryAndOtherFailuresRetry) {
    // The first three statuses count as a rejection that repeating won't cure; 503 and 408 may
    // pass, so they are retried.
    const struct {
        int status;
        bool retried;
    } cases[] = {{401, false}, {403, false}, {404, false}, {503, true}, {408, true}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.status);
        registered();
        const int before = voice.reconnects;
        voice.change({.registration = Registration::failed,
                      .registrationError = QStringLiteral("refused"),
                      .registrationStatusCode = item.status});
        EXPECT_EQ(supervisor.recoveryPending(), item.retried);
        EXPECT_FALSE(supervisor.watchdogPending());
        time.advance(60s);
        // Compared with ">" because a retried row may reconnect more than once in 60 s: each
        // attempt stays at connecting and runs into the watchdog again.
        EXPECT_EQ(voice.reconnects > before, item.retried);
        // Clears the stored error so that the next row doesn't start out as rejected.
        voice.change({.clearRegistrationError = true});
    }
}

TEST_F(VoiceConnectionSupervisorTest, ACallDefersRecoveryUntilItEnds) {
    voice.change({.currentCall = ringingCall()});
    // Reconnecting would disturb the call in progress, so the drop plans nothing yet.
    transportDrops();
    EXPECT_FALSE(supervisor.recoveryPending());
    time.advance(60s);
    EXPECT_EQ(voice.reconnects, 0);
    voice.change({.clearCurrentCall = true});
    EXPECT_TRUE(supervisor.recoveryPending());
    // Recovery after a call has no delay; advancing by zero just lets the timer that is already
    // due fire.
    time.advance(0ms);
    EXPECT_EQ(voice.reconnects, 1);
}

TEST_F(VoiceConnectionSupervisorTest, ALivenessGapOfFortyFiveSecondsCountsAsAWake) {
    const struct {
        std::chrono::seconds gap;
        bool wake;
    } cases[] = {{44s, false}, {45s, true}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.gap.count());
        registered();
        const int before = voice.reconnects;
        // Counted before the tick, since a wake shows first as an environment update and a second
        // later as a reconnect.
        const auto updates = voice.environmentUpdates.size();
        tickAfterGap(item.gap);
        EXPECT_EQ(voice.environmentUpdates.size() > updates, item.wake);
        time.advance(1s);
        EXPECT_EQ(voice.reconnects - before, item.wake ? 1 : 0);
    }
    EXPECT_TRUE(logged("Wake detected; registration requires a fresh connection"));
}

TEST_F(VoiceConnectionSupervisorTest, ASleepFollowedByTwoWakeSignalsRecoversOnce) {
    supervisor.handleSleep();
    EXPECT_TRUE(voice.state().sleeping());
    EXPECT_EQ(voice.state().connectionPhase(), VoiceConnectionPhase::suspended);
    tickAfterGap(120s);  // the tick notices first
    EXPECT_FALSE(voice.state().sleeping());
    time.advance(500ms);
    // A wake within 2 s of the one before is the same wake, so it must not lead to a second
    // reconnect.
    supervisor.handleWake();  // then the power event, within 2 s
    time.advance(5s);
    EXPECT_EQ(voice.reconnects, 1);

    // A power event that comes first resets the liveness reference: the tick sees no gap.
    registered();
    supervisor.handleSleep();
    time.setWallClock(time.now().addSecs(300));
    supervisor.handleWake();
    // These 11 s include a tick. Had handleWake() not taken the new wall clock as reference, that
    // tick would see the 300 s jump as another wake.
    time.advance(11s);
    EXPECT_EQ(voice.reconnects, 2);
}

TEST_F(VoiceConnectionSupervisorTest, OnlyALaterNetworkReportInvalidatesTheConnection) {
    ASSERT_EQ(voice.environmentUpdates.size(), 1u);
    // The first report of an available network just records it; invalidating here would tear down
    // a registration that has only now been made.
    EXPECT_EQ(voice.environmentUpdates[0],
              (testing::FakeVoiceService::EnvironmentUpdate{false, true, std::nullopt}));
    EXPECT_FALSE(supervisor.recoveryPending());

    network.report(true);  // another network
    EXPECT_TRUE(voice.environmentUpdates.back().invalidate);
    time.advance(999ms);
    EXPECT_EQ(voice.reconnects, 0);
    time.advance(1ms);
    EXPECT_EQ(voice.reconnects, 1);
}

TEST_F(VoiceConnectionSupervisorTest, LosingTheNetworkCancelsPendingRecoveries) {
    transportDrops();
    ASSERT_TRUE(supervisor.recoveryPending());
    network.report(false);
    EXPECT_FALSE(supervisor.recoveryPending());
    EXPECT_EQ(voice.state().connectionPhase(), VoiceConnectionPhase::offline);
    time.advance(60s);
    EXPECT_EQ(voice.reconnects, 0);
    // The return of the network starts a new recovery with its own one-second delay; the one
    // cancelled above isn't resumed.
    network.report(true);
    time.advance(1s);
    EXPECT_EQ(voice.reconnects, 1);
}

TEST_F(VoiceConnectionSupervisorTest, AFirstReportOfNoNetworkInvalidates) {
    testing::FakeVoiceService other;
    testing::FakeNetworkAvailability offline;
    // Never started, yet the report still reaches the voice service.
    VoiceConnectionSupervisor fresh{other, offline, time, time, log};
    offline.report(false);
    ASSERT_EQ(other.environmentUpdates.size(), 1u);
    EXPECT_EQ(other.environmentUpdates[0],
              (testing::FakeVoiceService::EnvironmentUpdate{true, false, std::nullopt}));
}

TEST_F(VoiceConnectionSupervisorTest, AStopDuringAReconnectSchedulesNoRetry) {
    // Keeps the reconnect open, so that stop() comes while it is running and its failure arrives
    // afterwards.
    voice.holdReconnects = true;
    transportDrops();
    time.advance(1s);
    ASSERT_TRUE(voice.reconnectPending());
    supervisor.stop();
    voice.finishReconnect("gave up");
    time.advance(120s);
    EXPECT_EQ(voice.reconnects, 1);
    EXPECT_FALSE(supervisor.recoveryPending());
    // The liveness tick has to be gone as well as the retry and the watchdog.
    EXPECT_EQ(time.activeTimerCount(), 0u);

    // Started again, it looks afresh: the registration still connecting is watched.
    supervisor.start();
    EXPECT_TRUE(supervisor.watchdogPending());
    EXPECT_FALSE(supervisor.recoveryPending());
}

TEST_F(VoiceConnectionSupervisorTest, ANetworkStreamErrorIsLoggedAndTheStreamKept) {
    network.fail(std::make_exception_ptr(std::runtime_error("netlink closed")));
    EXPECT_EQ(log.entries().back().operation(), QStringLiteral("sip.networkMonitor"));
    EXPECT_EQ(log.entries().back().source(), LogSource::network);
    // One bad event must not end the subscription, or later network changes would go unnoticed.
    EXPECT_EQ(network.subscriberCount(), 1u);
}

TEST_F(VoiceConnectionSupervisorTest, WhileStoppedOnlyAWakeClearsTheSleepingFlag) {
    supervisor.stop();
    EXPECT_EQ(time.activeTimerCount(), 0u);
    transportDrops();
    EXPECT_FALSE(supervisor.recoveryPending());
    voice.change({.sleeping = true});
    // Clearing the flag even while stopped keeps the state from showing a sleep that is over, but
    // no reconnect may follow.
    supervisor.handleWake();
    EXPECT_FALSE(voice.state().sleeping());
    time.advance(60s);
    EXPECT_EQ(voice.reconnects, 0);

    supervisor.dispose();
    // A subscription left behind could deliver a report to a supervisor that no longer exists.
    EXPECT_EQ(network.subscriberCount(), 0u);
}

}  // namespace
}  // namespace nembra
