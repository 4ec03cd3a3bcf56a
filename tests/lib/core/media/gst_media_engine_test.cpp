#include "lib/core/media/gst_media_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <regex>

#include "lib/core/media/audio_sdp.h"
#include "lib/core/media/dtls_certificate.h"
#include "lib/core/media/gst_peer_connection.h"
#include "lib/core/media/sdp_fingerprint.h"
#include "support/fake_event_loop.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using ortane::IceConnectionState;
using ortane::MediaResult;
using ortane::SdpType;
using ortane::SessionDescription;

// Runs the loop in real time, letting its timers follow the wall clock, until `done` or `limit`.
bool runUntil(ortane::testing::FakeEventLoop& loop, std::chrono::milliseconds limit,
              const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto before = std::chrono::steady_clock::now();
        if (loop.pumpFor(5ms, done)) {
            return true;
        }
        loop.advance(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - before));
    }
    return done();
}

// One side of a call: an engine, its connection and what it has seen.
struct Side {
    Side(ortane::testing::FakeEventLoop& loop)
        : engine(loop,
                 {.useDevices = false, .loopbackCandidatesOnly = true, .log = printProblems()}) {}

    // Warnings and errors show in the test's output, to explain a failure.
    static MediaLog printProblems() {
        return MediaLog([](ortane::LogLevel level, std::string_view line) {
            if (level >= ortane::LogLevel::warning && !line.starts_with("No audio")) {
                std::fprintf(stderr, "media: %.*s\n", static_cast<int>(line.size()), line.data());
            }
        });
    }

    GstPeerConnection& gst() { return static_cast<GstPeerConnection&>(*connection); }

    GstMediaEngine engine;
    std::unique_ptr<ortane::PeerConnection> connection;
    std::shared_ptr<ortane::MediaStream> stream;
    std::shared_ptr<ortane::RtpSender> sender;
    IceConnectionState ice = IceConnectionState::newState;
    bool gathered = false;
    int remoteTracks = 0;
    std::string telephoneEvents;
};

// Audio buffers each side has decoded so far.
struct DecodedCounts {
    std::uint64_t alice = 0;
    std::uint64_t bob = 0;
};

class LoopbackCall : public ::testing::Test {
protected:
    void SetUp() override {
        std::string missing;
        if (!GstMediaEngine::available(&missing)) {
            GTEST_SKIP() << "GStreamer element " << missing << " is not installed";
        }
        alice = std::make_unique<Side>(loop);
        bob = std::make_unique<Side>(loop);
        for (Side* side : {alice.get(), bob.get()}) {
            prepare(*side);
        }
    }

    void TearDown() override {
        if (!alice) {
            return;
        }
        for (Side* side : {alice.get(), bob.get()}) {
            bool closed = false;
            side->connection->close([&](auto error) { closed = !error; });
            ASSERT_TRUE(runUntil(loop, 2s, [&] { return closed; }));
            side->sender.reset();
            side->connection.reset();
            side->stream.reset();
            // webrtcbin lets go of its last references from its own thread, a moment later.
            runUntil(loop, 2s, [&] { return side->engine.liveElementCount() == 0; });
            EXPECT_EQ(side->engine.liveElementCount(), 0) << side->engine.liveElementNames();
        }
    }

    template <typename Value>
    MediaResult<Value> await(const std::function<void(ortane::MediaCallback<Value>)>& start) {
        std::optional<MediaResult<Value>> result;
        start([&](MediaResult<Value> outcome) { result.emplace(std::move(outcome)); });
        // Generous: the first offer of a process makes its DTLS certificate, slow on a busy host.
        EXPECT_TRUE(runUntil(loop, 6s, [&] { return result.has_value(); }));
        return result ? std::move(*result) : MediaResult<Value>(ortane::MediaError{"timed out"});
    }

    std::optional<ortane::MediaError> awaitDone(
        const std::function<void(ortane::MediaDone)>& start) {
        std::optional<std::optional<ortane::MediaError>> result;
        start([&](std::optional<ortane::MediaError> error) { result.emplace(error); });
        EXPECT_TRUE(runUntil(loop, 6s, [&] { return result.has_value(); }));
        return result.value_or(ortane::MediaError{"timed out"});
    }

    void prepare(Side& side) {
        auto made = await<std::unique_ptr<ortane::PeerConnection>>(
            [&](auto done) { side.engine.createPeerConnection({}, std::move(done)); });
        ASSERT_TRUE(made.ok()) << made.error().message;
        side.connection = std::move(made.value());
        side.connection->setIceConnectionStateHandler([&side](auto state) { side.ice = state; });
        side.connection->setIceGatheringStateHandler(
            [&side](auto state) { side.gathered = state == ortane::IceGatheringState::complete; });
        side.connection->setTrackHandler([&side](const auto&) { ++side.remoteTracks; });
        side.connection->setTelephoneEventHandler(
            [&side](char tone) { side.telephoneEvents.push_back(tone); });
        auto captured = await<std::shared_ptr<ortane::MediaStream>>([&](auto done) {
            side.engine.getUserMedia({.audio = ortane::AudioTrackSettings{}}, std::move(done));
        });
        ASSERT_TRUE(captured.ok()) << captured.error().message;
        side.stream = captured.value();
        auto sender = await<std::shared_ptr<ortane::RtpSender>>([&](auto done) {
            side.connection->addTrack(side.stream->audioTracks().at(0), side.stream,
                                      std::move(done));
        });
        ASSERT_TRUE(sender.ok()) << sender.error().message;
        side.sender = sender.value();
    }

    // Makes a description on `side`, sets it and waits for its candidates; returns its text with
    // the audio direction rewritten by `rewrite` (hold as the call session writes it).
    std::string describe(Side& side, SdpType type,
                         const std::function<std::string(std::string)>& rewrite = {}) {
        side.gathered = side.connection->iceGatheringState() == ortane::IceGatheringState::complete;
        auto made = await<SessionDescription>([&](auto done) {
            if (type == SdpType::offer) {
                side.connection->createOffer({}, std::move(done));
            } else {
                side.connection->createAnswer({}, std::move(done));
            }
        });
        EXPECT_TRUE(made.ok()) << made.error().message;
        if (!made.ok()) {
            return {};
        }
        auto error = awaitDone([&](auto done) {
            side.connection->setLocalDescription(made.value(), std::move(done));
        });
        EXPECT_FALSE(error) << error->message;
        EXPECT_TRUE(runUntil(loop, 3s, [&] { return side.gathered; }));
        auto text = side.connection->localDescription().value().sdp;
        return rewrite ? rewrite(text) : text;
    }

    void apply(Side& side, SdpType type, const std::string& sdp) {
        auto error = awaitDone([&](auto done) {
            side.connection->setRemoteDescription({type, sdp}, std::move(done));
        });
        ASSERT_FALSE(error) << error->message;
    }

    // Offer from `offerer`, answer from the other side; returns {offer, answer} as sent.
    std::pair<std::string, std::string> negotiate(
        Side& offerer, Side& answerer, const std::function<std::string(std::string)>& hold = {}) {
        const auto offer = describe(offerer, SdpType::offer, hold);
        apply(answerer, SdpType::offer, offer);
        const auto answer = describe(answerer, SdpType::answer);
        apply(offerer, SdpType::answer, answer);
        return {offer, answer};
    }

    bool connected(const Side& side) const {
        return side.ice == IceConnectionState::connected ||
               side.ice == IceConnectionState::completed;
    }

    DecodedCounts decoded() const {
        return {alice->gst().decodedAudioBuffers(), bob->gst().decodedAudioBuffers()};
    }

    // Both sides decode more than a few buffers beyond `since`. The limit is generous: this
    // checks that audio arrives at all, not how soon.
    ::testing::AssertionResult bothDecoding(DecodedCounts since = {}) {
        constexpr std::uint64_t kAFewBuffers = 10;
        if (runUntil(loop, 5s, [&] {
                const auto now = decoded();
                return now.alice > since.alice + kAFewBuffers && now.bob > since.bob + kAFewBuffers;
            })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "decoded " << alice->gst().decodedAudioBuffers() << "/"
               << bob->gst().decodedAudioBuffers() << ", ICE " << ortane::toString(alice->ice)
               << "/" << ortane::toString(bob->ice) << ", remote tracks " << alice->remoteTracks
               << "/" << bob->remoteTracks;
    }

    double packetsSent(Side& side) {
        auto stats = await<ortane::StatsReportList>(
            [&](auto done) { side.connection->getStats(std::move(done)); });
        double sent = 0;
        for (const auto& report : stats.ok() ? stats.value() : ortane::StatsReportList{}) {
            if (report.type == "outbound-rtp") {
                sent = std::max(sent, report.number("packetsSent").value_or(0));
            }
        }
        return sent;
    }

    void settle() {
        runUntil(loop, 500ms, [] { return false; });
    }

    ortane::testing::FakeEventLoop loop;
    std::unique_ptr<Side> alice;
    std::unique_ptr<Side> bob;
};

std::string withAudioLine(const std::string& sdp, const std::string& from, const std::string& to) {
    return std::regex_replace(sdp, std::regex("a=" + from), "a=" + to);
}

// `sdp` that no longer offers or accepts `payloadType`.
std::string withoutPayloadType(const std::string& sdp, int payloadType) {
    const std::string payload = std::to_string(payloadType);
    const auto maps = std::regex_replace(
        sdp, std::regex("a=(rtpmap|fmtp|rtcp-fb):" + payload + "[^\r\n]*\r\n"), "");
    return std::regex_replace(maps, std::regex("(m=audio [^\r\n]*) " + payload + "\b"), "$1");
}

TEST_F(LoopbackCall, ConnectsAndCarriesOpusBothWays) {
    const auto [offer, answer] = negotiate(*alice, *bob);

    for (const auto* sdp : {&offer, &answer}) {
        EXPECT_TRUE(
            std::regex_search(*sdp, std::regex("a=rtpmap:111 opus/48000/2", std::regex::icase)))
            << *sdp;
        EXPECT_TRUE(std::regex_search(
            *sdp, std::regex("a=rtpmap:101 telephone-event/48000", std::regex::icase)))
            << *sdp;
        EXPECT_TRUE(std::regex_search(
            *sdp, std::regex("a=rtpmap:126 telephone-event/8000", std::regex::icase)))
            << *sdp;
        EXPECT_NE(sdp->find("a=fingerprint:"), std::string::npos) << *sdp;
        EXPECT_NE(sdp->find("a=candidate:"), std::string::npos) << "candidates are folded in";
        EXPECT_EQ(
            std::regex_search(*sdp, std::regex(R"(a=candidate:\S+ \d+ UDP \d+ (?!127\.0\.0\.1))")),
            false)
            << "only loopback candidates: " << *sdp;
    }
    // Each engine presents the certificate it made at start, not GStreamer's one per process.
    const std::regex fingerprint("a=fingerprint:sha-256 (\\S+)");
    std::smatch offered;
    std::smatch answered;
    ASSERT_TRUE(std::regex_search(offer, offered, fingerprint)) << offer;
    ASSERT_TRUE(std::regex_search(answer, answered, fingerprint)) << answer;
    EXPECT_NE(offered[1].str(), answered[1].str());
    EXPECT_TRUE(runUntil(loop, 3s, [&] { return connected(*alice) && connected(*bob); }));
    EXPECT_TRUE(bothDecoding());
    // ... and the fingerprint each description names is that of the certificate the other side
    // met in the handshake (webrtcbin itself does not check it; browsers and SIP peers do).
    EXPECT_EQ(dtlsFingerprint(bob->gst().remoteDtlsCertificate()), offered[1].str());
    EXPECT_EQ(dtlsFingerprint(alice->gst().remoteDtlsCertificate()), answered[1].str());
    EXPECT_EQ(alice->remoteTracks, 1);
    EXPECT_EQ(bob->remoteTracks, 1);
    EXPECT_EQ(alice->connection->signalingState(), ortane::SignalingState::stable);
}

TEST_F(LoopbackCall, ReportsTrafficInStatistics) {
    negotiate(*alice, *bob);
    ASSERT_TRUE(bothDecoding());
    auto stats = await<ortane::StatsReportList>(
        [&](auto done) { alice->connection->getStats(std::move(done)); });
    ASSERT_TRUE(stats.ok()) << stats.error().message;

    const auto largest = [&](const std::string& type, const std::string& member) {
        double best = -1;
        for (const auto& report : stats.value()) {
            if (report.type == type) {
                best = std::max(best, report.number(member).value_or(-1));
            }
        }
        return best;
    };
    EXPECT_GT(largest("inbound-rtp", "packetsReceived"), 0);
    EXPECT_GT(largest("inbound-rtp", "bytesReceived"), 0);
    EXPECT_GT(largest("outbound-rtp", "packetsSent"), 0);
    EXPECT_GT(largest("outbound-rtp", "bytesSent"), 0);
    EXPECT_GE(largest("inbound-rtp", "jitter"), 0);
    EXPECT_GT(largest("media-source", "audioLevel"), 0) << "the test tone is not silent";
}

// SIP peers (baresip among them) offer Opus under a payload type of their own, with stereo
// hints: the answer takes their payload type, and the hints change no direction (we decode
// stereo and send mono). The capture path had already told webrtcbin of our own payload type
// before the offer came, which made it refuse the audio.
TEST_F(LoopbackCall, AnOfferOfOpusUnderAnotherPayloadTypeWithStereoHintsIsAnsweredSendrecv) {
    std::string offer = describe(*alice, SdpType::offer);
    offer = std::regex_replace(offer, std::regex("(m=audio \\S+ \\S+) 111"), "$1 96");
    offer = std::regex_replace(offer, std::regex("a=(rtpmap|fmtp|rtcp-fb):111"), "a=$1:96");
    offer =
        std::regex_replace(offer, std::regex("a=fmtp:96 "), "a=fmtp:96 stereo=1;sprop-stereo=1;");
    runUntil(loop, 200ms, [] { return false; });  // the capture path's caps reach webrtcbin
    apply(*bob, SdpType::offer, offer);
    const std::string answer = describe(*bob, SdpType::answer);

    EXPECT_EQ(answer.find("m=audio 0 "), std::string::npos) << "audio refused: " << answer;
    EXPECT_EQ(audioPayloadType(answer, "opus", 48000), 96) << answer;
    EXPECT_EQ(audioDirection(answer), MediaDirection::sendrecv) << answer;
    EXPECT_EQ(answer.find("sprop-stereo=1"), std::string::npos) << answer;
}

TEST_F(LoopbackCall, HoldInTheSdpStopsAndResumesMedia) {
    negotiate(*alice, *bob);
    ASSERT_TRUE(bothDecoding());
    // Packets each side sends within a window of real time: what the directions decide.
    const auto sentDuring = [&](std::chrono::milliseconds window) {
        const auto before = std::pair{packetsSent(*alice), packetsSent(*bob)};
        runUntil(loop, window, [] { return false; });
        return std::pair{packetsSent(*alice) - before.first, packetsSent(*bob) - before.second};
    };
    constexpr auto kWindow = 600ms;
    constexpr double kFlowing = 15;  // 30 packets of 20 ms in a window, give or take
    constexpr double kStopped = 2;

    // Alice holds: her offer goes out sendonly, so Bob stops sending and answers recvonly.
    const auto [heldOffer, heldAnswer] = negotiate(
        *alice, *bob, [](std::string sdp) { return withAudioLine(sdp, "sendrecv", "sendonly"); });
    EXPECT_NE(heldAnswer.find("a=recvonly"), std::string::npos) << heldAnswer;
    settle();
    const auto [aliceHeld, bobHeld] = sentDuring(kWindow);
    EXPECT_GT(aliceHeld, kFlowing) << "a sendonly offerer keeps sending";
    EXPECT_LE(bobHeld, kStopped) << "Bob still sends to a holding Alice";

    // Bob holds as well: both sides inactive, nothing flows.
    const auto [bothOffer, bothAnswer] = negotiate(
        *bob, *alice, [](std::string sdp) { return withAudioLine(sdp, "sendrecv", "inactive"); });
    EXPECT_NE(bothAnswer.find("a=inactive"), std::string::npos) << bothAnswer;
    settle();
    const auto [aliceInactive, bobInactive] = sentDuring(kWindow);
    EXPECT_LE(aliceInactive, kStopped);
    EXPECT_LE(bobInactive, kStopped);

    // Resume: sendrecv again, both send and audio is decoded again.
    const auto [resumeOffer, resumeAnswer] = negotiate(*alice, *bob);
    EXPECT_EQ(resumeAnswer.find("a=recvonly"), std::string::npos) << resumeAnswer;
    settle();
    const auto [aliceResumed, bobResumed] = sentDuring(kWindow);
    EXPECT_GT(aliceResumed, kFlowing);
    EXPECT_GT(bobResumed, kFlowing);
    EXPECT_TRUE(bothDecoding(decoded())) << "both hear each other again";
}

// A re-INVITE, a session refresh or a resume renegotiates a live connection; received audio
// must keep coming on both sides whichever of them offers. The re-offers start as soon as audio
// flows, while playback still has the most audio queued: a decoder asked to renegotiate its
// output then waits until playback has used all of it up, and receives nothing meanwhile.
TEST_F(LoopbackCall, KeepsDecodingAcrossReOffersFromEitherSide) {
    negotiate(*alice, *bob);
    ASSERT_TRUE(bothDecoding());
    const auto negotiatedOnce =
        std::pair{alice->gst().decoderNegotiations(), bob->gst().decoderNegotiations()};
    constexpr int kReOffers = 6;
    for (int round = 1; round <= kReOffers; ++round) {
        const bool aliceOffers = round % 2 == 1;
        const auto before = decoded();
        negotiate(aliceOffers ? *alice : *bob, aliceOffers ? *bob : *alice);
        ASSERT_TRUE(bothDecoding(before))
            << "after re-offer " << round << " from " << (aliceOffers ? "Alice" : "Bob");
    }
    EXPECT_EQ(alice->gst().decoderNegotiations(), negotiatedOnce.first)
        << "a re-offer that changes nothing leaves Alice's received stream alone";
    EXPECT_EQ(bob->gst().decoderNegotiations(), negotiatedOnce.second);
    EXPECT_EQ(alice->remoteTracks, 1) << "a re-offer brings no new remote track";
    EXPECT_EQ(bob->remoteTracks, 1);
}

TEST_F(LoopbackCall, SendsDtmfAsTelephoneEvents) {
    negotiate(*alice, *bob);
    ASSERT_TRUE(bothDecoding());
    ortane::DtmfSender* dtmf = alice->sender->dtmf();
    ASSERT_NE(dtmf, nullptr);
    EXPECT_FALSE(dtmf->insertDTMF("1x", 100, 70)) << "an invalid tone queues nothing";
    ASSERT_TRUE(dtmf->insertDTMF("1#9*", 100, 70));
    EXPECT_TRUE(runUntil(loop, 3s, [&] { return bob->telephoneEvents.size() >= 4; }));
    EXPECT_EQ(bob->telephoneEvents, "1#9*");
    EXPECT_EQ(dtmf->toneBuffer(), "");
}

// Most SIP peers and gateways take telephone events only at 8 kHz: tones go to them under the
// payload type they accepted, timed by the 8 kHz clock, while a peer that takes Opus's 48 kHz
// gets them at 48 kHz as before.
TEST_F(LoopbackCall, SendsDtmfAt8kHzToAPeerWhoseAnswerAcceptsOnlyThat) {
    const std::string offer = describe(*alice, SdpType::offer);
    apply(*bob, SdpType::offer, offer);
    const std::string answer = withoutPayloadType(describe(*bob, SdpType::answer), 101);
    ASSERT_EQ(telephoneEventsOf(answer), (std::vector<TelephoneEventFormat>{{126, 8000}}))
        << answer;
    apply(*alice, SdpType::answer, answer);
    ASSERT_TRUE(bothDecoding());

    ASSERT_TRUE(alice->sender->dtmf()->canInsertDTMF()) << "8 kHz events are events too";
    ASSERT_TRUE(alice->sender->dtmf()->insertDTMF("1#9*", 100, 70));
    EXPECT_TRUE(runUntil(loop, 3s, [&] { return bob->telephoneEvents.size() >= 4; }));
    EXPECT_EQ(bob->telephoneEvents, "1#9*");
    EXPECT_EQ(alice->gst().telephoneEventsSent(), (TelephoneEventFormat{126, 8000}));
    EXPECT_TRUE(bothDecoding(decoded())) << "the audio goes on after events of another clock";

    // Bob was offered both and answered both: he sends at Opus's clock.
    ASSERT_TRUE(bob->sender->dtmf()->insertDTMF("5", 100, 70));
    EXPECT_TRUE(runUntil(loop, 3s, [&] { return !alice->telephoneEvents.empty(); }));
    EXPECT_EQ(alice->telephoneEvents, "5");
    EXPECT_EQ(bob->gst().telephoneEventsSent(), (TelephoneEventFormat{101, 48000}));
}

// An offer of 8 kHz events alone (a SIP peer's): the answer takes them under the offer's payload
// type, leaves 48 kHz out, and the tones go there.
TEST_F(LoopbackCall, AnswersAnOfferOf8kHzEventsAloneAndSendsTonesThere) {
    const std::string offer = withoutPayloadType(describe(*bob, SdpType::offer), 101);
    ASSERT_EQ(telephoneEventsOf(offer), (std::vector<TelephoneEventFormat>{{126, 8000}})) << offer;
    apply(*alice, SdpType::offer, offer);
    const std::string answer = describe(*alice, SdpType::answer);
    EXPECT_EQ(telephoneEventsOf(answer), (std::vector<TelephoneEventFormat>{{126, 8000}}))
        << answer;
    EXPECT_EQ(answer.find("telephone-event/48000"), std::string::npos) << answer;
    apply(*bob, SdpType::answer, answer);
    ASSERT_TRUE(bothDecoding());

    ASSERT_TRUE(alice->sender->dtmf()->insertDTMF("27", 100, 70));
    EXPECT_TRUE(runUntil(loop, 3s, [&] { return bob->telephoneEvents.size() >= 2; }));
    EXPECT_EQ(bob->telephoneEvents, "27");
    EXPECT_EQ(alice->gst().telephoneEventsSent(), (TelephoneEventFormat{126, 8000}));
}

// A peer whose certificate is not the one its description names gets no media: someone on the
// media path between us, not the peer we signalled with, would be talking.
TEST_F(LoopbackCall, RefusesMediaWhenThePeersCertificateIsNotTheOneItsDescriptionNames) {
    const std::string offer = describe(*alice, SdpType::offer);
    apply(*bob, SdpType::offer, offer);
    const std::string answer = describe(*bob, SdpType::answer);
    std::string forged = "00";
    for (int i = 1; i < 32; ++i) {
        forged += ":00";
    }
    apply(*alice, SdpType::answer, withFingerprint(answer, forged));

    EXPECT_TRUE(runUntil(loop, 5s, [&] { return alice->ice == IceConnectionState::failed; }))
        << ortane::toString(alice->ice);
    settle();  // what was on its way has gone
    const double sentBefore = packetsSent(*alice);
    settle();
    EXPECT_LE(packetsSent(*alice) - sentBefore, 2) << "alice still sends";
}

// An answer that accepted no telephone event: the sender says it cannot send tones as RTP (the
// call session sends them by INFO instead); the answerer, whose offer had them, still can.
TEST_F(LoopbackCall, TellsWhenTheAnswerAcceptedNoTelephoneEvent) {
    EXPECT_FALSE(alice->sender->dtmf()->canInsertDTMF()) << "nothing negotiated yet";
    const std::string offer = describe(*alice, SdpType::offer);
    apply(*bob, SdpType::offer, offer);
    std::string answer = describe(*bob, SdpType::answer);
    answer = withoutPayloadType(withoutPayloadType(answer, 101), 126);
    ASSERT_EQ(answer.find("telephone-event"), std::string::npos) << answer;
    apply(*alice, SdpType::answer, answer);

    EXPECT_FALSE(alice->sender->dtmf()->canInsertDTMF());
    EXPECT_TRUE(bob->sender->dtmf()->canInsertDTMF());
}

TEST_F(LoopbackCall, RefusesIceRestartAndAnyWorkAfterClose) {
    negotiate(*alice, *bob);
    auto restarted = await<SessionDescription>(
        [&](auto done) { alice->connection->createOffer({.iceRestart = true}, std::move(done)); });
    EXPECT_FALSE(restarted.ok()) << "webrtcbin cannot restart ICE; the caller must know";

    // A tone still playing when the connection closes: its end and the tones after it must
    // not touch the freed pipeline.
    ortane::DtmfSender* dtmf = bob->sender->dtmf();
    std::string toneChanges;
    dtmf->setToneChangeHandler([&](const std::string& tone) { toneChanges += tone + "|"; });
    ASSERT_TRUE(dtmf->insertDTMF("12", 100, 70));
    bool closed = false;
    bob->connection->close([&](auto) { closed = true; });
    ASSERT_TRUE(runUntil(loop, 2s, [&] { return closed; }));
    EXPECT_FALSE(dtmf->insertDTMF("1", 100, 70)) << "a closed connection sends no tone";
    EXPECT_EQ(dtmf->toneBuffer(), "");
    settle();
    EXPECT_EQ(toneChanges, "1|") << "the tone timer stopped with the connection";
    auto offer = await<SessionDescription>(
        [&](auto done) { bob->connection->createOffer({}, std::move(done)); });
    EXPECT_FALSE(offer.ok());
    EXPECT_TRUE(
        awaitDone([&](auto done) {
            bob->connection->setRemoteDescription({SdpType::offer, "v=0\r\n"}, std::move(done));
        }).has_value());
    EXPECT_EQ(bob->connection->iceConnectionState(), IceConnectionState::closed);
}

TEST_F(LoopbackCall, SendsItsTestPatternCameraAsVp8BesideTheAudio) {
    std::optional<std::vector<ortane::MediaDeviceInfo>> devices;
    alice->engine.enumerateDevices([&](auto listed) { devices = listed.value(); });
    ASSERT_TRUE(runUntil(loop, 2s, [&] { return devices.has_value(); }));
    EXPECT_TRUE(std::ranges::any_of(*devices, [](const auto& device) {
        return device.kind == "videoinput" && device.label == "Test pattern";
    }));
    auto camera = await<std::shared_ptr<ortane::MediaStream>>(
        [&](auto done) { alice->engine.getUserMedia({.video = true}, std::move(done)); });
    ASSERT_TRUE(camera.ok()) << camera.error().message;
    ASSERT_EQ(camera.value()->tracks().size(), 1u);
    const auto picture = camera.value()->videoTracks().at(0);
    auto sender = await<std::shared_ptr<ortane::RtpSender>>(
        [&](auto done) { alice->connection->addTrack(picture, camera.value(), std::move(done)); });
    ASSERT_TRUE(sender.ok()) << sender.error().message;
    EXPECT_EQ(sender.value()->dtmf(), nullptr);

    const auto [offer, answer] = negotiate(*alice, *bob);
    // Bundled with the audio, so on the audio's port.
    EXPECT_TRUE(std::regex_search(offer, std::regex("m=video \\d+ UDP/TLS/RTP/SAVPF 96"))) << offer;
    EXPECT_TRUE(std::regex_search(offer, std::regex("a=rtpmap:96 VP8/90000", std::regex::icase)))
        << offer;
    EXPECT_TRUE(bothDecoding());
    // Bob takes the picture in (and discards it): more packets arrive than the audio's alone.
    int receiving = 0;
    for (int attempt = 0; attempt < 10 && receiving < 2; ++attempt) {
        settle();
        auto stats = await<ortane::StatsReportList>(
            [&](auto done) { bob->connection->getStats(std::move(done)); });
        receiving = 0;
        for (const auto& report : stats.ok() ? stats.value() : ortane::StatsReportList{}) {
            receiving +=
                report.type == "inbound-rtp" && report.number("packetsReceived").value_or(0) > 0;
        }
    }
    EXPECT_EQ(receiving, 2) << "streams bob receives: the audio and the picture";
}

TEST(GstMediaEngine, RefusesWhatItCannotCapture) {
    if (!GstMediaEngine::available()) {
        GTEST_SKIP() << "GStreamer elements missing";
    }
    ortane::testing::FakeEventLoop loop;
    GstMediaEngine engine(loop, {.useDevices = false});
    struct Case {
        const char* name;
        ortane::MediaStreamConstraints constraints;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"unknown microphone", {.audio = ortane::AudioTrackSettings{.deviceId = "gone"}}},
    };
    for (const auto& c : cases) {
        std::optional<bool> ok;
        engine.getUserMedia(c.constraints, [&](auto result) { ok = result.ok(); });
        loop.runPending();
        EXPECT_EQ(ok, false) << c.name;
    }
    std::optional<ortane::MediaError> error;
    engine.selectAudioOutput("gone", [&](auto outcome) { error = outcome; });
    loop.runPending();
    EXPECT_TRUE(error.has_value());
}

TEST(GstMediaEngine, GivesPlayersAnOutputSinkItCountsUntilReleased) {
    if (!GstMediaEngine::available()) {
        GTEST_SKIP() << "GStreamer elements missing";
    }
    ortane::testing::FakeEventLoop loop;
    GstMediaEngine engine(loop, {.useDevices = false});
    auto* sink = GST_ELEMENT(gst_object_ref_sink(engine.makeOutputSink()));
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(GST_OBJECT_FLAG_IS_SET(sink, GST_ELEMENT_FLAG_SINK));
    EXPECT_EQ(engine.liveElementCount(), 1);
    gst_object_unref(sink);
    EXPECT_EQ(engine.liveElementCount(), 0);
}

}  // namespace
}  // namespace nembra
