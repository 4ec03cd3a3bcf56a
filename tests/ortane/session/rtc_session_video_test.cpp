// Video on a session that is not audio-only, which only the stack's own callers make (the
// program declines video): a renegotiation that asks for video captures the camera and sends it
// with its re-INVITE, a camera that cannot be captured ends the call, and video the peer offers
// is answered with the camera when there is one.
#include <gtest/gtest.h>

#include "ortane/event_manager/events.h"
#include "ortane/media/media_stream.h"
#include "tests/ortane/support/rtc_session_fixture.h"

namespace ortane::testing {
namespace {

bool hasVideoTrack(const std::vector<std::shared_ptr<RtpSender>>& senders) {
    return std::ranges::any_of(senders, [](const auto& sender) {
        return sender->track() && sender->track()->kind() == "video";
    });
}

// An offer with an audio and a video section, as a peer that turns its camera on sends it.
std::string videoOffer() {
    std::string sdp = fakeSdp(SdpType::offer);
    sdp +=
        "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
        "c=IN IP4 0.0.0.0\r\n"
        "a=mid:1\r\n"
        "a=sendrecv\r\n"
        "a=rtpmap:96 VP8/90000\r\n";
    return sdp;
}

class RtcSessionVideoTest : public RtcSessionTest {
protected:
    // A call placed with video allowed, through to confirmed; gives the INVITE.
    SentMessage establishWithVideo() {
        EXPECT_TRUE(peer.helper.call("bob", {.voiceOnly = false}));
        SentMessage invite = peer.nextSent();
        acceptCall(invite);
        EXPECT_EQ(peer.nextSent().method(), "ACK");
        EXPECT_EQ(session()->state(), RtcSessionState::confirmed);
        engine.captures.clear();
        return invite;
    }
    // Renegotiates with `options`, recording what came of it and every local stream event.
    bool renegotiate(RenegotiateOptions options = {}) {
        session()->on<EventStream>([this](const EventStream& event) {
            if (event.originator == Originator::local) {
                localStreams.push_back(event.stream);
            }
        });
        options.done = [this](const ReofferOutcome& outcome) { outcomes.push_back(outcome); };
        return session()->renegotiate(std::move(options));
    }

    std::vector<ReofferOutcome> outcomes;
    std::vector<std::shared_ptr<MediaStream>> localStreams;
};

TEST_F(RtcSessionVideoTest, ARenegotiationAskingForVideoSendsTheCameraWithItsReinvite) {
    establishWithVideo();
    const std::size_t sendersBefore = connection()->senders().size();
    ASSERT_TRUE(renegotiate());
    SentMessage reinvite = peer.nextSent();
    EXPECT_EQ(reinvite.method(), "INVITE");
    EXPECT_TRUE(peer.logged(LogLevel::debug, "sendVideoUpgradeReinvite()"));
    ASSERT_EQ(engine.captures.size(), 1u);
    EXPECT_FALSE(engine.captures.front().audio);  // the microphone is already sent
    EXPECT_TRUE(engine.captures.front().video);
    EXPECT_EQ(connection()->senders().size(), sendersBefore + 1);
    EXPECT_TRUE(hasVideoTrack(connection()->senders()));
    ASSERT_EQ(localStreams.size(), 1u);
    EXPECT_EQ(localStreams.front(), session()->localMediaStream());
    EXPECT_EQ(session()->localMediaStream()->videoTracks().size(), 2u);  // the call's and the new
}

TEST_F(RtcSessionVideoTest, WithoutACameraAskedForOrOnAnAudioOnlyCallTheReinviteIsPlain) {
    establishWithVideo();
    ASSERT_TRUE(renegotiate({.mediaConstraints = MediaConstraints{}}));
    EXPECT_EQ(peer.nextSent().method(), "INVITE");
    EXPECT_TRUE(engine.captures.empty());
    EXPECT_FALSE(peer.logged(LogLevel::debug, "sendVideoUpgradeReinvite()"));
}

TEST_F(RtcSessionVideoTest, AnAudioOnlyCallNeverCapturesTheCamera) {
    establishOutgoing();
    engine.captures.clear();
    ASSERT_TRUE(renegotiate());
    EXPECT_EQ(peer.nextSent().method(), "INVITE");
    EXPECT_TRUE(engine.captures.empty());
}

TEST_F(RtcSessionVideoTest, ACameraThatCannotBeCapturedEndsTheCallWith480) {
    establishWithVideo();
    engine.failGetUserMedia = "Permission denied";
    int mediaFailures = 0;
    session()->on<EventGetUserMediaFailed>(
        [&](const EventGetUserMediaFailed&) { ++mediaFailures; });
    ASSERT_TRUE(renegotiate());
    SentMessage bye = peer.nextSent();
    EXPECT_EQ(bye.method(), "BYE");
    EXPECT_EQ(bye.header("Reason"), "SIP ;cause=480; text=\"User Denied Media Access\"");
    EXPECT_EQ(mediaFailures, 1);
    EXPECT_TRUE(
        peer.logged(LogLevel::error, R"(emit "getusermediafailed" [error:Permission denied])"));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.front().kind, ReofferOutcome::Kind::failed);
    EXPECT_EQ(outcomes.front().error, "Invalid status: getUserMedia() failed");
}

TEST_F(RtcSessionVideoTest, OfferedVideoIsAnsweredWithTheCameraWhenThereIsOne) {
    for (const bool camera : {false, true}) {
        SCOPED_TRACE(camera ? "with a camera" : "without a camera");
        if (camera) {
            engine.devices.push_back({"camera-1", "videoinput", "Built-in Camera"});
        }
        SentMessage invite = establishWithVideo();
        const std::size_t sendersBefore = connection()->senders().size();
        PeerRequest offer = fromCallee(invite, "INVITE", 10);
        offer.headers.push_back("Content-Type: application/sdp");
        offer.body = videoOffer();
        offer.branch += camera ? "camera" : "";
        peer.inject(offer);
        EXPECT_EQ(nextAfterTrying().status(), 200);
        if (camera) {
            ASSERT_EQ(engine.captures.size(), 1u);
            EXPECT_TRUE(engine.captures.front().audio);
            EXPECT_TRUE(engine.captures.front().video);
            EXPECT_EQ(connection()->senders().size(), sendersBefore + 1);
        } else {
            EXPECT_TRUE(engine.captures.empty());
            EXPECT_TRUE(
                peer.logged(LogLevel::warning,
                            "Remote wants to upgrade to video but no camera available to send"));
        }
        PeerRequest ack = fromCallee(invite, "ACK", 10);
        ack.branch += camera ? "camera" : "";
        peer.inject(ack);
        call()->hangup();
        peer.takeSent();
        peer.loop.runPending();
    }
}

}  // namespace
}  // namespace ortane::testing
