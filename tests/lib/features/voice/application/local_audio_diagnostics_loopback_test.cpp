/*
 * Runs the local audio test against the real GStreamer engine, from capture through the loopback
 * to the level callback, on a machine that needs no sound hardware. TestToneEngine sits between
 * the two: it answers the device list itself and passes the other requests on, with device ids
 * blanked. The Qt event loop drives everything, so the test waits by processing events until a
 * level arrives, and again until the engine has released its elements.
 */
#include <gtest/gtest.h>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/media/gst_media_engine.h"
#include "lib/core/sip/qt_event_loop.h"
#include "lib/core/time/qt_timer_source.h"
#include "lib/features/voice/application/local_audio_diagnostics.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

// The real engine on a machine without sound devices: it lists one microphone and one speaker,
// which capture its test tone and play into its discarding sink.
class TestToneEngine final : public ortane::MediaEngine {
public:
    TestToneEngine(ortane::EventLoop& loop, GstMediaEngine& engine)
        : loop_(loop), engine_(engine) {}

    void createPeerConnection(
        const ortane::RtcConfiguration& configuration,
        ortane::MediaCallback<std::unique_ptr<ortane::PeerConnection>> done) override {
        engine_.createPeerConnection(configuration, std::move(done));
    }
    void getUserMedia(const ortane::MediaStreamConstraints& constraints,
                      ortane::MediaCallback<std::shared_ptr<ortane::MediaStream>> done) override {
        // The constraints carry the invented id "test-tone", which the real engine does not know,
        // so the id is cleared in a copy. The audio part must be present, as it is dereferenced
        // unchecked.
        auto toTone = constraints;
        toTone.audio->deviceId.clear();
        engine_.getUserMedia(toTone, std::move(done));
    }
    void enumerateDevices(
        ortane::MediaCallback<std::vector<ortane::MediaDeviceInfo>> done) override {
        // Posted to the loop instead of called directly, so the answer arrives after this method
        // has returned, as it would from a real device query.
        loop_.post([done = std::move(done)] {
            done(std::vector<ortane::MediaDeviceInfo>{{"test-tone", "audioinput", "Test tone"},
                                                      {"test-sink", "audiooutput", "Discard"}});
        });
    }
    // The id is dropped for the same reason as in getUserMedia, and likewise for the output below.
    void selectAudioInput(const std::string&, ortane::MediaDone done) override {
        engine_.selectAudioInput("", std::move(done));
    }
    void selectAudioOutput(const std::string&, ortane::MediaDone done) override {
        engine_.selectAudioOutput("", std::move(done));
    }
    void setDeviceChangeHandler(std::function<void()> handler) override {
        engine_.setDeviceChangeHandler(std::move(handler));
    }

private:
    ortane::EventLoop& loop_;
    GstMediaEngine& engine_;
};

TEST(LocalAudioDiagnosticsLoopback, MetersTheTestToneThroughTheRealEngine) {
    std::string missing;
    if (!GstMediaEngine::available(&missing)) {
        GTEST_SKIP() << "GStreamer element " << missing << " is not installed";
    }
    testing::ensureCoreApplication();
    QtEventLoop loop;
    // No devices are opened, and the two connections only use loopback candidates, so the test
    // does not depend on the machine's network.
    GstMediaEngine gst(loop, {.useDevices = false, .loopbackCandidatesOnly = true});
    TestToneEngine engine(loop, gst);
    QtTimerSource timers;
    testing::FakeTime logTime;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{logTime, logTime, redactor, QString()};

    std::vector<double> levels;
    std::vector<std::exception_ptr> errors;
    {
        LocalAudioDiagnostics test(engine, timers, log);
        testing::runTask(test.start("system", "system", true,
                                    {.level = [&](double level) { levels.push_back(level); },
                                     .error = [&](std::exception_ptr e) { errors.push_back(e); }}));
        // The tone plays at a fifth of full scale: about 0.77 on the meter.
        ASSERT_TRUE(
            testing::processEventsUntil([&] { return !levels.empty() && levels.back() > 0.5; }));
        EXPECT_LT(levels.back(), 0.9);
        testing::runTask(test.close());
    }
    EXPECT_TRUE(errors.empty());
    // Elements may still be shutting down after close() has finished, so the count is awaited, and
    // the names of those left are printed on failure.
    ASSERT_TRUE(testing::processEventsUntil([&] { return gst.liveElementCount() == 0; }, 5000))
        << gst.liveElementNames();
}

}  // namespace
}  // namespace nembra
