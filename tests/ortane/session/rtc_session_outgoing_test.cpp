// The calling side: the INVITE and what every kind of response to it does.
#include <gtest/gtest.h>

#include "ortane/base/exceptions.h"
#include "ortane/media/media_stream.h"
#include "tests/ortane/support/rtc_session_fixture.h"

namespace ortane::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

using RtcSessionOutgoingTest = RtcSessionTest;

TEST_F(RtcSessionOutgoingTest, ProvisionalResponsesWithoutTagOrContactMakeNoEarlyDialog) {
    SentMessage invite = placeCall();
    // The last argument is the To tag, empty here. Such a 180 is passed over completely: the
    // session does not even leave inviteSent.
    peer.inject(UaFixture::responseText(invite, 180, {kPeerContact}, {}, ""));  // no To tag
    EXPECT_EQ(session()->state(), RtcSessionState::inviteSent);
    // Without a Contact there is no target for requests inside a dialog, so none is created, yet
    // the response still counts as progress and is reported with its code.
    peer.reply(invite, 183);
    EXPECT_EQ(session()->state(), RtcSessionState::provisionalResponse);
    EXPECT_EQ(session()->earlyDialogCount(), 0u);
    EXPECT_EQ(states().back(), "PROGRESS");
    EXPECT_EQ(recorder.last(CallStateEnum::PROGRESS).cause->status_code, 183);
}

TEST_F(RtcSessionOutgoingTest, AnEarlyAnswerIsAppliedAndThe2xxAnswerAgainstAFreshOffer) {
    SentMessage invite = placeCall();
    // recvonly sets the early answer apart from the one in the 200, so the remote description
    // shows which of the two was applied last.
    peer.reply(invite, 183, {kPeerContact, "Content-Type: application/sdp"},
               fakeSdp(SdpType::answer, "recvonly"));
    peer.loop.runPending();
    EXPECT_EQ(connection()->signalingState(), SignalingState::stable);
    EXPECT_EQ(connection()->remoteDescription()->sdp, fakeSdp(SdpType::answer, "recvonly"));
    acceptCall(invite);
    EXPECT_EQ(peer.nextSent().method(), "ACK");
    // The early answer already brought signaling back to stable, where no further answer can be
    // applied. A second local offer is made so that the answer in the 200 has something to answer.
    EXPECT_EQ(connection()->offerOptions.size(), 2u);
    EXPECT_EQ(connection()->remoteDescription()->sdp, fakeSdp(SdpType::answer));
    EXPECT_EQ(states().back(), "CONFIRMED");
}

TEST_F(RtcSessionOutgoingTest, ARepeated2xxIsAcknowledgedAgainAndA2xxOfAnotherForkIsEnded) {
    SentMessage invite = establishOutgoing();
    // The count taken here must not change: neither the repeated 200 nor the foreign one may reach
    // the application as a state.
    const std::size_t reported = recorder.delivered.size();
    acceptCall(invite);
    EXPECT_EQ(peer.nextSent().method(), "ACK");
    EXPECT_TRUE(peer.nothingSent());
    EXPECT_EQ(recorder.delivered.size(), reported);

    // Same INVITE but another To tag, so this 200 comes from a second device that also picked up.
    // It is acknowledged first and then ended, in a dialog of its own.
    peer.inject(UaFixture::responseText(invite, 200,
                                        {kPeerContact, "Content-Type: application/sdp"},
                                        fakeSdp(SdpType::answer), "other-fork"));
    SentMessage ack = peer.nextSent();
    SentMessage bye = peer.nextSent();
    EXPECT_EQ(ack.method(), "ACK");
    EXPECT_EQ(bye.method(), "BYE");
    // The BYE must carry the tag of the other fork. With "peer-tag" it would end the call that is
    // to stay.
    EXPECT_NE(bye.header("To").value_or("").find("tag=other-fork"), std::string::npos);
    EXPECT_EQ(session()->state(), RtcSessionState::confirmed);
    EXPECT_EQ(session()->dialog()->id().remote_tag, "peer-tag");
    EXPECT_EQ(recorder.delivered.size(), reported);
}

// One case: the status the peer sends, and the category and reason text the failed call must then
// report.
struct FinalFailure {
    int status;
    std::string cause;
    std::string reason;
};

class FinalResponses : public RtcSessionOutgoingTest,
                       public ::testing::WithParamInterface<FinalFailure> {};

TEST_P(FinalResponses, FailTheCallWithTheCauseOfTheirCode) {
    const FinalFailure& c = GetParam();
    SentMessage invite = placeCall();
    peer.reply(invite, c.status);
    EXPECT_EQ(peer.nextSent().method(), "ACK");  // by the INVITE transaction
    EXPECT_EQ(states().back(), "FAILED");
    EXPECT_EQ(recorder.last(CallStateEnum::FAILED).originator, Originator::remote);
    EXPECT_EQ(endCause(), (ErrorCause{c.status, c.cause, c.reason}));
}

// 302 is reported as a failure and not followed. 422 has no category of its own here and falls
// under the general "SIP Failure Code".
INSTANTIATE_TEST_SUITE_P(Codes, FinalResponses,
                         ::testing::Values(FinalFailure{486, "Busy", "Busy Here"},
                                           FinalFailure{404, "Not Found", "Not Found"},
                                           FinalFailure{302, "Redirected", "Moved Temporarily"},
                                           FinalFailure{422, "SIP Failure Code",
                                                        "Session Interval Too Small"}));

TEST_F(RtcSessionOutgoingTest, A2xxWithoutSdpIsAcknowledgedAndEndedWithReason400) {
    SentMessage invite = placeCall();
    peer.reply(invite, 200, {kPeerContact});
    // A 2xx sets up the dialog even when its content is unusable, so the ACK comes first and a BYE
    // then ends it.
    EXPECT_EQ(peer.nextSent().method(), "ACK");
    EXPECT_EQ(peer.nextSent().header("Reason"), "SIP ;cause=400; text=\"Missing SDP\"");
    EXPECT_EQ(endCause(), (ErrorCause{400, "Bad Media Description", "Missing SDP"}));
}

TEST_F(RtcSessionOutgoingTest, A2xxWhoseAnswerIsRefusedIsEndedWithReason488) {
    SentMessage invite = placeCall();
    // Set after the INVITE has gone out, so it strikes when the answer from the 200 is applied.
    connection()->failNext(FakeMediaOperation::setRemoteDescription, "bad answer");
    acceptCall(invite);
    EXPECT_EQ(peer.nextSent().method(), "ACK");
    EXPECT_EQ(peer.nextSent().header("Reason"), "SIP ;cause=488; text=\"Not Acceptable Here\"");
    EXPECT_EQ(endCause(), (ErrorCause{488, "Bad Media Description", "Not Acceptable Here"}));
    // The peer accepted, but the application sees no accepted or confirmed state, as the answer is
    // applied before success is reported.
    EXPECT_EQ(states(), (Strings{"CALL_INITIATION", "CONNECTING", "FAILED"}));
}

TEST_F(RtcSessionOutgoingTest, WithoutAMicrophoneNothingIsSent) {
    engine.failGetUserMedia = "Permission denied";
    // call() still returns true: the refusal shows only through the FAILED state and its cause, so
    // callers cannot rely on the return value alone.
    ASSERT_TRUE(peer.helper.call("bob", {.voiceOnly = true}));
    peer.loop.runPending();
    EXPECT_TRUE(peer.nothingSent());
    EXPECT_EQ(endCause(),
              (ErrorCause{500, "User Denied Media Access", "User Denied Media Access"}));
}

TEST_F(RtcSessionOutgoingTest, WithoutAPeerConnectionTheCallIsReportedFailed) {
    engine.failCreatePeerConnection = "no webrtcbin";
    ASSERT_TRUE(peer.helper.call("bob", {.voiceOnly = true}));
    peer.loop.runPending();
    EXPECT_TRUE(peer.nothingSent());
    // CONNECTING is missing, since the call fails before it gets that far. A call whose answer is
    // refused does report it.
    EXPECT_EQ(states(), (Strings{"CALL_INITIATION", "FAILED"}));
    EXPECT_EQ(endCause(), (ErrorCause{500, "WebRTC Error", "Can't create peer connection"}));
}

TEST_F(RtcSessionOutgoingTest, AnInviteWithoutFinalResponseFailsWith408) {
    placeCall();
    // 32 s is the INVITE transaction's timeout in SIP, 64 times T1 of 500 ms.
    peer.advance(32s);
    EXPECT_EQ(endCause(),
              (ErrorCause{408, "Canceled", "SIP ;cause=408 ;text=\"Request Timeout\""}));
}

TEST_F(RtcSessionOutgoingTest, TheSessionIntervalAskedForIsAtLeast60Seconds) {
    // 120 and 60 go out as asked. 30 is below the minimum and is replaced by 90, not raised to 60.
    for (const auto& [asked, sent] :
         std::vector<std::pair<int, std::string>>{{120, "120"}, {60, "60"}, {30, "90"}}) {
        PlaceCallOptions options{.voiceOnly = true};
        options.customOptions = [asked](CallOptions& o) { o.sessionTimersExpires = asked; };
        ASSERT_TRUE(peer.helper.call("bob", options));
        SentMessage invite = peer.nextSent();
        EXPECT_EQ(invite.header("Session-Expires"), sent) << asked;
        // The request names no refresher, which leaves that choice to the answering side.
        EXPECT_EQ(invite.header("Session-Expires").value_or("").find("refresher"),
                  std::string::npos);
        // Each round ends its call so that the next one can be placed.
        call()->hangup();
    }
}

TEST_F(RtcSessionOutgoingTest, AnAnonymousCallHidesTheCaller) {
    PlaceCallOptions options{.voiceOnly = true};
    options.customOptions = [](CallOptions& o) { o.anonymous = true; };
    ASSERT_TRUE(peer.helper.call("bob", options));
    SentMessage invite = peer.nextSent();
    // Only the start is compared, because the tag after it differs from call to call.
    EXPECT_TRUE(invite.header("From").value_or("").starts_with(
        "\"Anonymous\" <sip:anonymous@anonymous.invalid>;tag="));
    // The real identity moves to this header, and "Privacy: id" asks the proxy to withhold it from
    // the called side.
    EXPECT_EQ(invite.header("P-Preferred-Identity"), "sip:alice@example.com");
    EXPECT_EQ(invite.header("Privacy"), "id");
}

TEST_F(RtcSessionOutgoingTest, ASessionIsConnectedOnce) {
    placeCall();
    // Caught by hand rather than with EXPECT_THROW so that the text can be checked too: it names
    // the state that forbids connecting.
    try {
        session()->connect("carol");
        ADD_FAILURE() << "no error";
    } catch (const InvalidStateError& error) {
        EXPECT_STREQ(error.what(), "Invalid status: inviteSent");
    }
}

TEST_F(RtcSessionOutgoingTest, ACallChallengedByTheProxyIsCanceledOnItsAuthenticatedInvite) {
    SentMessage first = placeCall();
    peer.reply(first, 407,
               {"Proxy-Authenticate: Digest realm=\"example.com\", nonce=\"abc\", qop=\"auth\""});
    EXPECT_EQ(peer.nextSent().method(), "ACK");
    SentMessage second = peer.nextSent();
    EXPECT_EQ(second.method(), "INVITE");
    EXPECT_TRUE(second.header("Proxy-Authorization"));
    // The retry with credentials is a new transaction, so its CSeq is one higher than that of the
    // refused INVITE.
    EXPECT_EQ(second.cseq(), first.cseq() + 1);

    // SIP allows a CANCEL only after a provisional response, so the 180 lets the hang-up send one
    // at once.
    peer.reply(second, 180, {kPeerContact});
    call()->hangup();
    SentMessage cancel = peer.nextSent();
    EXPECT_EQ(cancel.method(), "CANCEL");
    // A CANCEL is matched by CSeq number and Via branch. Both must come from the second INVITE, as
    // the first is already finished.
    EXPECT_EQ(cancel.cseq(), second.cseq());
    EXPECT_EQ(cancel.header("Via"), second.header("Via"));
}

}  // namespace
}  // namespace ortane::testing
