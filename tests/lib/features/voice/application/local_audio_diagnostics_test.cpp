/*
 * Checks the microphone and speaker test against a fake media engine and a fake clock. A start
 * looks up the devices, captures the microphone and links two local connections, after which a
 * timer reads the sender's statistics and turns them into levels. The fixture records what reaches
 * the callbacks, while the tests move the clock and feed the statistics. Work finishes on the Qt
 * event loop, so tasks go through runTask() and each clock step is followed by event processing.
 * An instance is good for one start, and close() ends it for good.
 */
#include "lib/features/voice/application/local_audio_diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/sip/qt_event_loop.h"
#include "lib/features/voice/application/audio_test_error.h"
#include "support/fake_media_engine.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using ortane::StatsReport;
using ortane::testing::FakeMediaEngine;
using ortane::testing::FakeMediaOperation;

// Without a level the entry has no audioLevel member at all, which is how a driver that reports
// none is imitated.
StatsReport report(const std::string& type, std::optional<double> level) {
    StatsReport entry;
    entry.id = type;
    entry.type = type;
    if (level) {
        entry.values["audioLevel"] = *level;
    }
    return entry;
}

// An exception_ptr can only be inspected by rethrowing it. It must hold a std::exception, since
// nothing else is caught here.
QString messageOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    }
}

// The meter shows 1 + 20 * log10(level) / 60, held between 0 and 1. For 0.1 that is 1 - 20 / 60 =
// 2/3; 0.001 lies at -60 dB and gives 0; 2.0 would exceed the top and gives 1. Zero and negative
// levels have no usable logarithm and give 0.
TEST(LocalAudioDiagnosticsLevel, MapsTheAudioLevelToSixtyDecibels) {
    const struct {
        ortane::StatsReportList reports;
        std::optional<double> level;
    } cases[] = {
        {{report("media-source", 0.001)}, 0.0},
        {{report("media-source", 0.1)}, 2.0 / 3},
        {{report("media-source", 1.0)}, 1.0},
        {{report("media-source", 2.0)}, 1.0},
        {{report("media-source", 0.0)}, 0.0},
        {{report("media-source", -0.5)}, 0.0},
        {{report("track", 0.1)}, 2.0 / 3},
        {{report("outbound-rtp", 0.5)}, std::nullopt},
        {{report("media-source", std::nullopt), report("track", 1.0)}, 1.0},
        {{report("media-source", std::nan("")), report("track", 0.001)}, 0.0},
        {{}, std::nullopt},
    };
    for (const auto& item : cases) {
        const auto level = LocalAudioDiagnostics::microphoneLevel(item.reports);
        // An absent level differs from a level of 0: absence means nothing was measured.
        ASSERT_EQ(level.has_value(), item.level.has_value());
        if (level) {
            EXPECT_NEAR(*level, *item.level, 1e-9);
        }
    }
    // Members that are whole numbers count too.
    StatsReport whole = report("media-source", std::nullopt);
    whole.values["audioLevel"] = std::int64_t{1};
    EXPECT_EQ(LocalAudioDiagnostics::microphoneLevel({whole}), 1.0);
}

// Holds one diagnostics instance with its fakes. The order of the members matters: the engine
// needs the loop, and the diagnostics need the engine, clock and log, so they are built last of
// these and destroyed before them.
class LocalAudioDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureCoreApplication();
        engine.devices = {{"mic-1", "audioinput", "First"},
                          {"mic-2", "audioinput", "Second"},
                          {"speaker-1", "audiooutput", "Speaker"}};
    }

    // The callbacks write into the fixture, so a test can check both what was reported and that
    // nothing more came after an error or a close.
    LocalAudioDiagnostics::Callbacks callbacks() {
        return {
            .level = [this](double level) { levels.push_back(level); },
            .timeout = [this] { ++timeouts; },
            .error = [this](std::exception_ptr failure) { errors.push_back(messageOf(failure)); }};
    }
    void start(const QString& microphone = "system", const QString& speaker = "system",
               bool speakerTest = false) {
        testing::runTask(test.start(microphone, speaker, speakerTest, callbacks()));
    }
    // The first connection made sends the microphone and the second receives it. Both accessors
    // throw once close() has emptied the engine's list.
    ortane::testing::FakePeerConnection& sender() { return *engine.connections().at(0); }
    ortane::testing::FakePeerConnection& receiver() { return *engine.connections().at(1); }
    // One meter tick and the statistics read it starts.
    void tick() {
        // The clock step fires the meter timer, but the statistics arrive through the event loop.
        // The condition is never true, so events are processed for the whole short wait.
        time.advance(150ms);
        testing::processEventsUntil([] { return false; }, 5);
    }

    QtEventLoop loop;
    FakeMediaEngine engine{loop};
    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    LocalAudioDiagnostics test{engine, time, log};
    std::vector<double> levels;
    std::vector<QString> errors;
    int timeouts = 0;
};

TEST_F(LocalAudioDiagnosticsTest, LoopsTheSystemMicrophoneBetweenTwoLocalConnections) {
    start();
    ASSERT_EQ(engine.captures.size(), 1u);
    // "system" resolves to the first input in the device list, here "mic-1".
    EXPECT_EQ(engine.captures[0].audio->deviceId, "mic-1");
    EXPECT_TRUE(engine.captures[0].audio->echoCancellation);
    EXPECT_TRUE(engine.captures[0].audio->noiseSuppression);
    EXPECT_TRUE(engine.captures[0].audio->autoGainControl);
    EXPECT_FALSE(engine.captures[0].video);
    EXPECT_EQ(engine.selectedInput, "mic-1");
    EXPECT_EQ(engine.selectedOutput, "");  // a microphone test leaves the speaker alone
    ASSERT_EQ(engine.connections().size(), 2u);
    EXPECT_TRUE(sender().configuration.iceServers.empty());
    EXPECT_TRUE(receiver().configuration.iceServers.empty());
    EXPECT_EQ(sender().senders().size(), 1u);
    // The offer goes from sender to receiver and the answer comes back, so each side holds the
    // other's description.
    EXPECT_EQ(receiver().remoteDescription()->type, ortane::SdpType::offer);
    EXPECT_EQ(sender().remoteDescription()->type, ortane::SdpType::answer);
    // Candidates are passed across through the event loop and may arrive after start() has
    // finished, hence the wait.
    ASSERT_TRUE(testing::processEventsUntil([&] {
        return receiver().addedCandidates.size() == 1 && sender().addedCandidates.size() == 1;
    }));

    // The microphone test receives the track but keeps it silent.
    receiver().emitRemoteTrack();
    ASSERT_EQ(receiver().remoteStreams().size(), 1u);
    EXPECT_FALSE(receiver().remoteStreams()[0]->tracks()[0]->enabled());
    testing::runTask(test.close());
}

TEST_F(LocalAudioDiagnosticsTest, TheSpeakerTestPlaysWhatArrivesOnTheChosenSpeaker) {
    start("mic-2", "speaker-1", true);
    EXPECT_EQ(engine.captures[0].audio->deviceId, "mic-2");
    EXPECT_EQ(engine.selectedOutput, "speaker-1");
    receiver().emitRemoteTrack();
    // Unlike in the microphone test, the received track stays enabled, because hearing it is the
    // purpose here.
    EXPECT_TRUE(receiver().remoteStreams()[0]->tracks()[0]->enabled());
    testing::runTask(test.close());
}

TEST_F(LocalAudioDiagnosticsTest, StartFailsForDevicesThatAreGone) {
    const struct {
        QString microphone;
        QString speaker;
        bool speakerTest;
        const char* message;
    } cases[] = {
        {"mic-9", "system", false, "The selected microphone is no longer available."},
        {"system", "speaker-9", true, "The selected speaker is no longer available."},
    };
    for (const auto& item : cases) {
        // Each case needs its own instance, since a failed one refuses a second start.
        LocalAudioDiagnostics once{engine, time, log};
        try {
            testing::runTask(once.start(item.microphone, item.speaker, item.speakerTest, {}));
            ADD_FAILURE() << "started";
        } catch (const AudioTestError& error) {
            EXPECT_EQ(error.message(), QLatin1String(item.message));
        }
        EXPECT_EQ(log.entries().back().operation(),
                  QStringLiteral("local_audio_diagnostics._start"));
        // A failed test cannot start again.
        EXPECT_THROW((void)once.start("system", "system", false, {}), AudioTestError);
    }
    // Devices are checked before capturing, so an absent one never opens a microphone.
    EXPECT_TRUE(engine.captures.empty());
    // A speaker that is gone does not matter to the microphone test.
    start("system", "speaker-9", false);
    testing::runTask(test.close());
}

TEST_F(LocalAudioDiagnosticsTest, AFailedCaptureReleasesWhatWasAcquired) {
    engine.failGetUserMedia = "Permission denied";
    // The engine's own exception passes through unchanged; it is not turned into an
    // AudioTestError.
    EXPECT_THROW(start(), std::runtime_error);
    EXPECT_TRUE(engine.connections().empty());
    // close() must still complete after a start that failed halfway.
    testing::runTask(test.close());
}

TEST_F(LocalAudioDiagnosticsTest, ReportsTheLevelEveryTickAndTimesOutAfterEightSeconds) {
    start();
    sender().stats = {report("media-source", 0.1)};
    tick();
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_NEAR(levels[0], 2.0 / 3, 1e-9);
    tick();
    EXPECT_EQ(levels.size(), 2u);
    EXPECT_EQ(timeouts, 0);
    // The two ticks used up 0.3 s, so this step carries the clock past eight seconds in total. The
    // second step shows that the timeout is reported once only.
    time.advance(8s);
    EXPECT_EQ(timeouts, 1);
    time.advance(8s);
    EXPECT_EQ(timeouts, 1);
    testing::runTask(test.close());
}

TEST_F(LocalAudioDiagnosticsTest, TwentyReadsWithoutALevelStopTheMeterWithTheDriverError) {
    start();
    // An entry of another type counts as a read without a level, and so does the empty list used
    // further down.
    sender().stats = {report("outbound-rtp", std::nullopt)};
    for (int i = 0; i < 19; ++i) {
        tick();
    }
    EXPECT_TRUE(errors.empty());
    // A level in between starts the count again.
    sender().stats = {report("media-source", 1.0)};
    tick();
    sender().stats = {};
    for (int i = 0; i < 19; ++i) {
        tick();
    }
    EXPECT_TRUE(errors.empty());
    // This is the twentieth miss in a row: 19 before it, counted from the level in between. The
    // earlier 19 no longer count.
    tick();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "This audio driver did not report microphone levels.");
    // The meter has stopped, so further ticks neither read nor report again.
    for (int i = 0; i < 5; ++i) {
        tick();
    }
    EXPECT_EQ(errors.size(), 1u);
    testing::runTask(test.close());
}

TEST_F(LocalAudioDiagnosticsTest, AFailedStatisticsReadReachesTheErrorCallback) {
    start();
    // A read that fails is reported at once, with its own message, and does not wait for twenty
    // misses.
    sender().failNext(FakeMediaOperation::getStats, "stats broke");
    tick();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "stats broke");
    EXPECT_EQ(log.entries().back().level(), LogSeverity::error);
    testing::runTask(test.close());
}

TEST_F(LocalAudioDiagnosticsTest, ACloseDuringTheDeviceListEndsTheStartWithoutCapturing) {
    // The start has asked for the device list, but the event loop has not run yet, so the close
    // comes before the answer. Both tasks then end normally: an interrupted start is not an error.
    auto starting = test.start("system", "system", false, callbacks());
    auto closing = test.close();
    testing::runTask(std::move(starting));
    testing::runTask(std::move(closing));
    EXPECT_TRUE(engine.captures.empty());
    EXPECT_TRUE(engine.connections().empty());
    EXPECT_THROW((void)test.start("system", "system", false, {}), AudioTestError);
}

TEST_F(LocalAudioDiagnosticsTest, CloseTwiceReleasesOnceAndSilencesEveryCallback) {
    start();
    // Taken before closing, because the engine's connection list is empty afterwards.
    const auto track = engine.connections().at(0)->senders().at(0)->track();
    sender().stats = {report("media-source", 0.5)};
    // Both closes are begun before either is awaited, so the second one meets a close still under
    // way and must complete as well.
    auto first = test.close();
    auto second = test.close();
    testing::runTask(std::move(first));
    testing::runTask(std::move(second));
    EXPECT_EQ(track->readyState(), ortane::MediaStreamTrack::ReadyState::ended);
    EXPECT_TRUE(engine.connections().empty());
    // Ten seconds cover many meter ticks and the eight-second timeout, so a timer left running
    // would show up here.
    time.advance(10s);
    EXPECT_TRUE(levels.empty());
    EXPECT_EQ(timeouts, 0);
    EXPECT_THROW((void)test.start("system", "system", false, {}), AudioTestError);
}

}  // namespace
}  // namespace nembra
