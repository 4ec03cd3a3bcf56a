// Two user agents in one process, each with its own facade and GStreamer engine, their
// WebSockets wired to each other: a call from alice to bob carries audio both ways, is held and
// resumed, and ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "lib/core/media/gst_media_engine.h"
#include "lib/core/media/gst_peer_connection.h"
#include "ortane/api/call.h"
#include "ortane/api/sip_ua_helper.h"
#include "ortane/base/logger.h"
#include "ortane/session/rtc_session.h"
#include "ortane/session/rtc_session_factory.h"
#include "support/fake_event_loop.h"
#include "support/fake_random_source.h"
#include "support/fake_websocket_client.h"
#include "tests/ortane/support/call_recorder.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using ortane::CallStateEnum;
using ortane::testing::CallRecorder;
using ortane::testing::FakeEventLoop;

// Warnings and errors of the stack and the engine show in the test's output, to explain a
// failure.
class ProblemPrinter final : public ortane::LogSink {
public:
    explicit ProblemPrinter(std::string side) : side_(std::move(side)) {}
    void output(const ortane::LogEvent& event) override {
        if (event.level >= ortane::LogLevel::warning) {
            std::fprintf(stderr, "%s: %s\n", side_.c_str(), event.message.c_str());
        }
    }

private:
    std::string side_;
};

MediaLog printMediaProblems() {
    return MediaLog([](ortane::LogLevel level, std::string_view line) {
        if (level >= ortane::LogLevel::warning && !line.starts_with("No audio")) {
            std::fprintf(stderr, "media: %.*s\n", static_cast<int>(line.size()), line.data());
        }
    });
}

// One user agent with its engine, started and connected, not registering.
struct Phone {
    Phone(FakeEventLoop& loop, const std::string& user, std::uint64_t seed)
        : random(seed),
          engine(
              loop,
              {.useDevices = false, .loopbackCandidatesOnly = true, .log = printMediaProblems()}),
          helper(std::make_unique<ortane::Logger>(std::make_unique<ProblemPrinter>(user)),
                 ortane::SipStackServices{loop, webSockets, random}),
          recorder(helper) {
        helper.setCallSessionFactory(std::make_shared<ortane::RTCSessionFactory>(engine));
        helper.addSipUaHelperListener(recorder);
        ortane::UaSettings settings;
        settings.uri = "sip:" + user + "@example.com";
        settings.webSocketUrl = "wss://sip.example.com:5065";
        settings.transportType = ortane::TransportType::WS;
        settings.register_ = false;
        settings.iceServers.clear();  // nothing beyond this machine
        helper.start(settings);
        webSockets.last().open();
    }
    ~Phone() { helper.removeSipUaHelperListener(recorder); }

    std::shared_ptr<ortane::Call> call() const {
        return recorder.calls.empty() ? nullptr : recorder.calls.back();
    }
    bool reached(CallStateEnum state) const {
        for (const auto& delivered : recorder.delivered) {
            if (delivered.state == state) {
                return true;
            }
        }
        return false;
    }
    GstPeerConnection* connection() const {
        auto current = call();
        return current ? static_cast<GstPeerConnection*>(current->peerConnection()) : nullptr;
    }
    std::uint64_t decoded() const { return connection() ? connection()->decodedAudioBuffers() : 0; }

    ortane::testing::FakeRandomSource random;
    ortane::testing::FakeWebSocketClientFactory webSockets;
    GstMediaEngine engine;
    ortane::SIPUAHelper helper;
    CallRecorder recorder;
};

class RtcSessionLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        std::string missing;
        if (!GstMediaEngine::available(&missing)) {
            GTEST_SKIP() << "GStreamer element " << missing << " is not installed";
        }
        alice = std::make_unique<Phone>(loop, "alice", 3);
        bob = std::make_unique<Phone>(loop, "bob", 5);
    }

    void TearDown() override {
        bob.reset();
        alice.reset();
    }

    // Hands what each side wrote on its WebSocket to the other side.
    void carryMessages() {
        carry(*alice, *bob, aliceRead_);
        carry(*bob, *alice, bobRead_);
    }
    static void carry(Phone& from, Phone& to, std::size_t& read) {
        auto& sent = from.webSockets.last().sent;
        for (; read < sent.size(); ++read) {
            to.webSockets.last().receiveText(sent[read]);
        }
    }

    // Runs the loop in real time, its timers following the wall clock, carrying messages, until
    // `done` or `limit`.
    bool runUntil(std::chrono::milliseconds limit, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto before = std::chrono::steady_clock::now();
            carryMessages();
            if (loop.pumpFor(5ms, [&] {
                    carryMessages();
                    return done();
                })) {
                return true;
            }
            loop.advance(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - before));
        }
        return done();
    }

    // Both sides decode a few more buffers than they had.
    bool bothDecoding() {
        const auto aliceBefore = alice->decoded();
        const auto bobBefore = bob->decoded();
        return runUntil(5s, [&] {
            return alice->decoded() > aliceBefore + 10 && bob->decoded() > bobBefore + 10;
        });
    }

    // Buffers `side` decoded within a window of real time.
    std::uint64_t decodedDuring(Phone& side, std::chrono::milliseconds window) {
        const auto before = side.decoded();
        runUntil(window, [] { return false; });
        return side.decoded() - before;
    }

    bool reoffer(bool hold) {
        std::optional<ortane::ReofferOutcome> outcome;
        auto done = [&](const ortane::ReofferOutcome& o) { outcome = o; };
        auto session = alice->call()->rtcSession();
        const bool started = hold ? session->hold(done) : session->unhold(done);
        return started && runUntil(5s, [&] { return outcome.has_value(); }) && outcome->ok();
    }

    FakeEventLoop loop;
    std::unique_ptr<Phone> alice;
    std::unique_ptr<Phone> bob;

private:
    std::size_t aliceRead_ = 0;
    std::size_t bobRead_ = 0;
};

TEST_F(RtcSessionLoopback, ACallCarriesAudioBothWaysIsHeldResumedAndEnded) {
    ASSERT_TRUE(alice->helper.call("bob", {.voiceOnly = true}));
    ASSERT_TRUE(runUntil(10s, [&] { return bob->reached(CallStateEnum::PROGRESS); }));
    bob->call()->answer(bob->helper.buildCallOptions(true));
    ASSERT_TRUE(runUntil(10s, [&] {
        return alice->reached(CallStateEnum::CONFIRMED) && bob->reached(CallStateEnum::CONFIRMED);
    }));
    ASSERT_TRUE(bothDecoding()) << "decoded " << alice->decoded() << "/" << bob->decoded();

    // Alice holds: her offer goes out sendonly, so bob stops sending to her.
    ASSERT_TRUE(reoffer(true));
    EXPECT_TRUE(alice->reached(CallStateEnum::HOLD));
    runUntil(500ms, [] { return false; });
    EXPECT_LT(decodedDuring(*alice, 600ms), 5u);

    ASSERT_TRUE(reoffer(false));
    EXPECT_TRUE(alice->reached(CallStateEnum::UNHOLD));
    EXPECT_TRUE(bothDecoding()) << "decoded " << alice->decoded() << "/" << bob->decoded();

    alice->call()->hangup();
    EXPECT_TRUE(runUntil(5s, [&] {
        return alice->reached(CallStateEnum::ENDED) && bob->reached(CallStateEnum::ENDED);
    }));
    EXPECT_EQ(bob->recorder.last(CallStateEnum::ENDED).cause->reason_phrase, "BYE Received");
    // The closed connections let go of every element.
    EXPECT_TRUE(runUntil(3s,
                         [&] {
                             return alice->engine.liveElementCount() == 0 &&
                                    bob->engine.liveElementCount() == 0;
                         }))
        << alice->engine.liveElementNames() << " / " << bob->engine.liveElementNames();
}

// Only the stack's own callers make calls that are not audio-only (the program declines video).
TEST_F(RtcSessionLoopback, ARenegotiationForVideoSendsTheCamerasPictureWithItsReinvite) {
    const auto withoutCamera = [](ortane::CallOptions& options) {
        options.mediaConstraints.video.reset();
    };
    ASSERT_TRUE(alice->helper.call("bob", {.customOptions = withoutCamera}));
    ASSERT_TRUE(runUntil(10s, [&] { return bob->reached(CallStateEnum::PROGRESS); }));
    auto answer = bob->helper.buildCallOptions(false);
    withoutCamera(answer);
    bob->call()->answer(answer);
    ASSERT_TRUE(runUntil(10s, [&] {
        return alice->reached(CallStateEnum::CONFIRMED) && bob->reached(CallStateEnum::CONFIRMED);
    }));
    ASSERT_TRUE(bothDecoding()) << "decoded " << alice->decoded() << "/" << bob->decoded();
    auto session = alice->call()->rtcSession();
    EXPECT_TRUE(session->localMediaStream()->videoTracks().empty());

    std::optional<ortane::ReofferOutcome> outcome;
    ASSERT_TRUE(session->renegotiate({.done = [&](const auto& o) { outcome = o; }}));
    ASSERT_TRUE(runUntil(10s, [&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->ok()) << outcome->error;
    ASSERT_EQ(session->localMediaStream()->videoTracks().size(), 1u);
    EXPECT_EQ(session->localMediaStream()->videoTracks().front()->label(), "Test pattern");
    EXPECT_TRUE(bothDecoding()) << "decoded " << alice->decoded() << "/" << bob->decoded();
    // Bob takes the picture in beside the audio.
    int receiving = 0;
    for (int attempt = 0; attempt < 10 && receiving < 2; ++attempt) {
        std::optional<ortane::MediaResult<ortane::StatsReportList>> stats;
        bob->connection()->getStats([&](auto result) { stats.emplace(std::move(result)); });
        runUntil(1s, [&] { return stats.has_value(); });
        receiving = 0;
        for (const auto& report :
             stats && stats->ok() ? stats->value() : ortane::StatsReportList{}) {
            receiving +=
                report.type == "inbound-rtp" && report.number("packetsReceived").value_or(0) > 0;
        }
        runUntil(300ms, [] { return false; });
    }
    EXPECT_EQ(receiving, 2) << "streams bob receives: the audio and the picture";
    alice->call()->hangup();
    EXPECT_TRUE(runUntil(5s, [&] {
        return alice->reached(CallStateEnum::ENDED) && bob->reached(CallStateEnum::ENDED);
    }));
}

}  // namespace
}  // namespace nembra
