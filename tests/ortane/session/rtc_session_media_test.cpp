// The call session's media side: descriptions wait for their candidates, the audio-only policy
// on every local description, the ICE watchdog with its restart and fallback, remote streams and
// mute.
#include <gtest/gtest.h>

#include "ortane/event_manager/events.h"
#include "ortane/media/media_stream.h"
#include "tests/ortane/support/rtc_session_fixture.h"

namespace ortane::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Tests drive ICE by emitting states on the fake connection and move time with peer.advance, so a
// limit is checked one millisecond before it and again on it.
class RtcSessionMediaTest : public RtcSessionTest {
protected:
    // Places a call whose connection gathers only when the test says so.
    void placeCallWithManualGathering() {
        // The connection does not exist until the call creates it, so autoGather is cleared from
        // its creation event. Clearing it after runPending could come too late, with gathering
        // already finished and the INVITE sent.
        PlaceCallOptions options{.voiceOnly = true};
        options.customOptions = [this](CallOptions& callOptions) {
            callOptions.eventHandlers->on<EventPeerConnection>([this](const EventPeerConnection&) {
                engine.lastConnection()->autoGather = false;
            });
        };
        // A failed ASSERT returns from this helper only; the calling test would carry on without a
        // call.
        ASSERT_TRUE(peer.helper.call("bob", options));
        peer.loop.runPending();
    }
    // Bob's 200 to a re-INVITE of ours; gives our ACK.
    SentMessage answerReoffer(const SentMessage& reinvite) {
        peer.reply(reinvite, 200, {kPeerContact, "Content-Type: application/sdp"},
                   fakeSdp(SdpType::answer));
        // Takes the ACK out of the sent queue too, so a caller's next nextSent() sees what follows
        // the exchange and not this ACK.
        SentMessage ack = peer.nextSent();
        EXPECT_EQ(ack.method(), "ACK");
        return ack;
    }
};

TEST_F(RtcSessionMediaTest,
       TheOfferLeavesOnceGatheringCompletesOrHalfASecondAfterTheFirstCandidate) {
    placeCallWithManualGathering();
    EXPECT_TRUE(peer.nothingSent());
    connection()->emitGatheringState(IceGatheringState::gathering);
    connection()->emitGatheringState(IceGatheringState::complete);
    EXPECT_EQ(peer.nextSent().method(), "INVITE");
    // Ends the first call so that the second can be placed. No response has come to the INVITE, so
    // no CANCEL is left in the queue to upset the nothingSent check below.
    call()->hangup();
    peer.loop.runPending();

    placeCallWithManualGathering();
    // Gathering is never reported complete here, so only the timer started by this first candidate
    // can release the offer: 499 ms sends nothing, 499 + 1 = 500 ms sends the INVITE.
    connection()->emitCandidate(
        IceCandidate{"candidate:1 1 UDP 1 127.0.0.1 4000 typ host", "0", 0});
    peer.advance(499ms);
    EXPECT_TRUE(peer.nothingSent());
    peer.advance(1ms);
    EXPECT_EQ(peer.nextSent().method(), "INVITE");
}

TEST_F(RtcSessionMediaTest, AHangUpWhileGatheringEndsTheWaitAndReleasesTheSession) {
    placeCallWithManualGathering();
    // A weak pointer, so that the test itself does not keep the session alive while it checks for
    // its release.
    std::weak_ptr<RTCSession> weak = session();
    call()->hangup();
    peer.loop.runPending();
    EXPECT_EQ(states().back(), "FAILED");
    // The recorded calls may hold the session as well, so both records are emptied before the
    // pointer is checked. The states are read above, while they still exist.
    recorder.calls.clear();
    peer.listener.calls.clear();
    EXPECT_TRUE(weak.expired());  // no continuation keeps it waiting
    EXPECT_TRUE(peer.nothingSent());
}

TEST_F(RtcSessionMediaTest, EveryLocalDescriptionOfAnAudioOnlyCallRejectsVideo) {
    // The engine's offer carries video in several places: the BUNDLE group, its own m-line,
    // bundle-only and a candidate on port 4002. Each leaves a distinct mark that the checks below
    // look for separately.
    const std::string withVideo =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=sendrecv\r\na=mid:0\r\n"
        "a=candidate:1 1 UDP 1 127.0.0.1 4000 typ host\r\n"
        "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=sendrecv\r\na=mid:1\r\n"
        "a=bundle-only\r\na=candidate:2 1 UDP 1 127.0.0.1 4002 typ host\r\na=end-of-candidates\r\n";
    PlaceCallOptions options{.voiceOnly = true};
    options.customOptions = [&](CallOptions& callOptions) {
        callOptions.eventHandlers->on<EventPeerConnection>(
            [&](const EventPeerConnection&) { engine.lastConnection()->nextOfferSdp = withVideo; });
    };
    ASSERT_TRUE(peer.helper.call("bob", options));
    SentMessage invite = peer.nextSent();
    const std::string& body = invite.parsed->body;
    // The line end belongs to the match: "BUNDLE 0" directly followed by it shows that mid 1 has
    // left the group, while "BUNDLE 0 1" would not match.
    EXPECT_NE(body.find("a=group:BUNDLE 0\r\n"), std::string::npos) << body;
    // SDP rejects a media section by setting its port to 0. The m-line itself stays, so the
    // sections keep their positions for the answer.
    EXPECT_NE(body.find("m=video 0 "), std::string::npos);
    EXPECT_EQ(body.find("4002"), std::string::npos);
    EXPECT_EQ(body.find("a=bundle-only"), std::string::npos);
    // nativeDescriptionVideo=true shows that the engine did offer video, so its absence from the
    // INVITE comes from the policy and not from an offer that had none.
    EXPECT_TRUE(peer.logged(LogLevel::info,
                            "Media policy: audioOnly=true, nativeDescriptionVideo=true, "
                            "acceptedVideo=false, type=offer"));
}

TEST_F(RtcSessionMediaTest, ARemoteTrackBecomesAStreamState) {
    establishOutgoing();
    connection()->emitRemoteTrack();
    peer.advance(100ms);
    const CallState stream = recorder.last(CallStateEnum::STREAM);
    EXPECT_EQ(stream.originator, Originator::remote);
    ASSERT_TRUE(stream.stream);
    EXPECT_EQ(stream.stream->id(), "remote-stream");
}

TEST_F(RtcSessionMediaTest, AShortDisconnectionRestartsNothingAndALaterOneStartsANewTimer) {
    establishOutgoing();
    connection()->emitIceConnectionState(IceConnectionState::disconnected);
    EXPECT_TRUE(session()->iceDisconnectTimerRunning());
    // 10 s is half of the 20 s that trigger a restart in the next test. The further 30 s after the
    // reconnection show that the old timer was really stopped: left running, it would have fired
    // 10 s into them.
    peer.advance(10s);
    connection()->emitIceConnectionState(IceConnectionState::connected);
    EXPECT_FALSE(session()->iceDisconnectTimerRunning());
    peer.advance(30s);
    EXPECT_TRUE(peer.nothingSent());

    connection()->emitIceConnectionState(IceConnectionState::disconnected);
    EXPECT_TRUE(session()->iceDisconnectTimerRunning());
}

TEST_F(RtcSessionMediaTest, ALastingDisconnectionRestartsIceOnceAndLaterOffersAskForNoRestart) {
    establishOutgoing();
    connection()->emitIceConnectionState(IceConnectionState::disconnected);
    peer.advance(20s);
    SentMessage reinvite = peer.nextSent();
    EXPECT_EQ(reinvite.method(), "INVITE");
    // offerOptions keeps the options of each offer made, so back() belongs to the re-INVITE just
    // taken.
    EXPECT_TRUE(connection()->offerOptions.back().iceRestart);
    EXPECT_TRUE(session()->isAttemptingIceRestart());
    // The restart flag goes with that one offer and is not stored in the session's own
    // constraints. If it stayed there, the offer made by hold() below would restart ICE again.
    EXPECT_FALSE(session()->rtcOfferConstraints()->iceRestart);

    // Disconnected again during the attempt: no second timer.
    connection()->emitIceConnectionState(IceConnectionState::disconnected);
    EXPECT_FALSE(session()->iceDisconnectTimerRunning());
    // The answer closes the offer exchange and the connected state ends the restart attempt; both
    // come before hold(), which needs an offer of its own.
    answerReoffer(reinvite);
    connection()->emitIceConnectionState(IceConnectionState::connected);
    EXPECT_FALSE(session()->isAttemptingIceRestart());

    ASSERT_TRUE(session()->hold());
    EXPECT_EQ(peer.nextSent().method(), "INVITE");
    EXPECT_FALSE(connection()->offerOptions.back().iceRestart);
}

TEST_F(RtcSessionMediaTest, AnIceRestartTheEngineRefusesEndsTheCallInsteadOfStalling) {
    establishOutgoing();
    // Set only after the call is established, so that the failure hits the restart's offer and not
    // the one that places the call.
    connection()->failNext(FakeMediaOperation::createOffer, "ICE restart is not supported");
    connection()->emitIceConnectionState(IceConnectionState::disconnected);
    peer.advance(20s);
    SentMessage bye = peer.nextSent();
    EXPECT_EQ(bye.method(), "BYE");
    // The BYE tells the peer the code and text. The local cause checked below adds the category
    // "RTP Timeout", which is not in the header.
    EXPECT_EQ(bye.header("Reason"), "SIP ;cause=408; text=\"ICE Connection Failed\"");
    peer.loop.runPending();
    EXPECT_EQ(endCause(), (ErrorCause{408, "RTP Timeout", "ICE Connection Failed"}));
}

TEST_F(RtcSessionMediaTest, AnIceRestartThatMustWaitForAnotherOfferTriesAgainLater) {
    establishOutgoing();
    ASSERT_TRUE(session()->hold());
    SentMessage hold = peer.nextSent();  // unanswered: an offer exchange is under way
    connection()->emitIceConnectionState(IceConnectionState::disconnected);
    // The watchdog fires at 20 s but finds the hold's offer unanswered. It starts no attempt and
    // runs again, so the restart goes out at 40 s, once the hold has been answered.
    peer.advance(20s);
    EXPECT_FALSE(session()->isAttemptingIceRestart());
    EXPECT_TRUE(session()->iceDisconnectTimerRunning());
    answerReoffer(hold);
    peer.advance(20s);
    EXPECT_EQ(peer.nextSent().method(), "INVITE");
    EXPECT_TRUE(connection()->offerOptions.back().iceRestart);
}

TEST_F(RtcSessionMediaTest, IceFailureEndsTheCallOnceAndALaterCloseIsIgnored) {
    establishOutgoing();
    connection()->emitIceConnectionState(IceConnectionState::failed);
    // On its own, closed ends a call with 487. The cause stays 408 and no second BYE follows, so
    // the first reason to end the call wins.
    connection()->emitIceConnectionState(IceConnectionState::closed);
    SentMessage bye = peer.nextSent();
    EXPECT_EQ(bye.header("Reason"), "SIP ;cause=408; text=\"ICE Connection Failed\"");
    EXPECT_TRUE(peer.nothingSent());
    EXPECT_EQ(endCause(), (ErrorCause{408, "RTP Timeout", "ICE Connection Failed"}));
}

TEST_F(RtcSessionMediaTest, IceThatConnectsNothingFor5SecondsEndsTheCallAsAFailure) {
    // Timed from the peer's answer, when the checks begin with it.
    establishOutgoing();
    // The second spent before checking counts: 1000 + 3999 = 4999 ms sends nothing and one more
    // millisecond ends the call. Timed from the checking state, the limit would fall at 6000 ms.
    peer.advance(1s);
    connection()->emitIceConnectionState(IceConnectionState::checking);
    peer.advance(3999ms);
    EXPECT_TRUE(peer.nothingSent());
    peer.advance(1ms);
    SentMessage bye = peer.nextSent();
    EXPECT_EQ(bye.header("Reason"), "SIP ;cause=408; text=\"ICE Connection Failed\"");
    EXPECT_TRUE(peer.logged(LogLevel::error, "the media never started"));
    peer.loop.runPending();
    EXPECT_EQ(endCause(), (ErrorCause{408, "RTP Timeout", "ICE Connection Failed"}));
}

TEST_F(RtcSessionMediaTest, IceThatConnectsInTimeOrLaterChecksAgainIsLeftAlone) {
    establishOutgoing();
    connection()->emitIceConnectionState(IceConnectionState::checking);
    // 4 s is inside the 5 s limit, and the 10 s after connecting go well past it, so connecting
    // must have stopped the timer.
    peer.advance(4s);
    connection()->emitIceConnectionState(IceConnectionState::connected);
    peer.advance(10s);
    EXPECT_TRUE(peer.nothingSent());
    // A check after a disconnection is timed again from its start.
    connection()->emitIceConnectionState(IceConnectionState::checking);
    peer.advance(4999ms);
    EXPECT_TRUE(peer.nothingSent());
    peer.advance(1ms);
    EXPECT_EQ(peer.nextSent().method(), "BYE");
}

TEST_F(RtcSessionMediaTest, IceClosingUnderALiveCallEndsItWith487) {
    establishOutgoing();
    // No failure comes first here, so closed is itself the reason for the end, with its own code
    // and category.
    connection()->emitIceConnectionState(IceConnectionState::closed);
    EXPECT_EQ(peer.nextSent().header("Reason"), "SIP ;cause=487; text=\"ICE Connection Closed\"");
    peer.loop.runPending();
    EXPECT_EQ(endCause(), (ErrorCause{487, "WebRTC Error", "ICE Connection Closed"}));
}

TEST_F(RtcSessionMediaTest, MuteSilencesTheMicrophoneOnceAndUnmuteBringsItBack) {
    establishOutgoing();
    // Taken before muting, so the checks follow the same track through the whole test.
    const auto track = session()->localMediaStream()->audioTracks().front();
    call()->mute();
    // A repeated mute must not report again; the count of MUTED below stays at 1.
    call()->mute();
    EXPECT_FALSE(track->enabled());
    call()->unmute();
    EXPECT_TRUE(track->enabled());
    const Strings seen = states();
    EXPECT_EQ(std::ranges::count(seen, "MUTED"), 1);
    EXPECT_EQ(std::ranges::count(seen, "UNMUTED"), 1);
    // audio is true although the track is disabled, so it cannot be read as the track's enabled
    // flag.
    EXPECT_EQ(recorder.last(CallStateEnum::MUTED).audio, true);
}

TEST_F(RtcSessionMediaTest, UnmuteWhileHeldChangesNothingUntilTheResume) {
    establishOutgoing();
    const auto track = session()->localMediaStream()->audioTracks().front();
    call()->mute();
    ASSERT_TRUE(session()->hold());
    answerReoffer(peer.nextSent());
    // Hold keeps the track disabled by itself. Lifting the mute therefore neither opens the
    // microphone nor reports UNMUTED, and HOLD stays the last state.
    call()->unmute();
    EXPECT_FALSE(track->enabled());
    EXPECT_EQ(states().back(), "HOLD");

    // The unmute made during the hold is remembered: the track is on as soon as unhold() returns,
    // before the peer has answered the re-INVITE.
    ASSERT_TRUE(session()->unhold());
    EXPECT_TRUE(track->enabled());
}

}  // namespace
}  // namespace ortane::testing
