// Call session states and events, termination in every state with its Reason header, and the
// common end that releases what the session holds.
#include <gtest/gtest.h>

#include "ortane/base/exceptions.h"
#include "ortane/media/media_stream.h"
#include "tests/ortane/support/rtc_session_fixture.h"

namespace ortane::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

TEST_F(RtcSessionTest, AnOutgoingCallGoesThroughEveryStateAndEndsWithBye) {
    SentMessage invite = placeCall();
    EXPECT_EQ(session()->state(), RtcSessionState::inviteSent);
    // The offer must already hold ICE candidates when the INVITE leaves, because this is the body
    // of the first message sent.
    EXPECT_NE(invite.parsed->body.find("a=candidate:"), std::string::npos);
    EXPECT_EQ(invite.header("Session-Expires"), "120");
    EXPECT_EQ(invite.header("Content-Type"), "application/sdp");
    EXPECT_TRUE(invite.header("Contact").value_or("").ends_with(";ob>"));

    peer.reply(invite, 100);
    EXPECT_EQ(session()->state(), RtcSessionState::provisionalResponse);
    peer.reply(invite, 180, {kPeerContact});
    // A 180 with a Contact opens an early dialog. The 2xx turns it into the confirmed one, so the
    // count is back at 0 after the ACK and dialog() is set.
    EXPECT_EQ(session()->earlyDialogCount(), 1u);
    acceptCall(invite);
    EXPECT_EQ(peer.nextSent().method(), "ACK");
    EXPECT_EQ(session()->earlyDialogCount(), 0u);
    ASSERT_NE(session()->dialog(), nullptr);
    // For a placed call CONNECTING comes before PROGRESS; for a received one it is the other way
    // round, as CONNECTING then belongs to the answer. The 100 moves the state but adds no event,
    // so the single PROGRESS has the 180 as its cause.
    EXPECT_EQ(states(),
              (Strings{"CALL_INITIATION", "CONNECTING", "PROGRESS", "ACCEPTED", "CONFIRMED"}));
    EXPECT_EQ(recorder.last(CallStateEnum::PROGRESS).cause->status_code, 180);

    // This reference keeps the session alive after the user agent has dropped it, so its final
    // state can still be read.
    std::shared_ptr<RTCSession> held = session();
    call()->hangup();
    SentMessage bye = peer.nextSent();
    EXPECT_EQ(bye.method(), "BYE");
    EXPECT_FALSE(bye.header("Reason"));
    peer.loop.runPending();
    EXPECT_EQ(states().back(), "ENDED");
    EXPECT_EQ(endCause(), (ErrorCause{200, "Terminated", "Terminated by local"}));
    EXPECT_EQ(held->state(), RtcSessionState::terminated);
    EXPECT_EQ(peer.ua().sessionCount(), 0u);
    EXPECT_EQ(peer.ua().dialogCount(), 0u);
    EXPECT_EQ(engine.lastConnection(), nullptr);  // closed and released
}

TEST_F(RtcSessionTest, AnIncomingCallRingsIsAnsweredConfirmedByTheAckAndEndedByTheCaller) {
    PeerRequest invite = incomingInvite();
    SentMessage ringing = ring(invite);
    EXPECT_EQ(ringing.header("Contact"), peer.ua().contact().toString());
    EXPECT_EQ(session()->state(), RtcSessionState::waitingForAnswer);
    EXPECT_EQ(call()->direction(), Direction::incoming);
    EXPECT_EQ(call()->remote_identity(), "bob");

    SentMessage ok = answer();
    EXPECT_EQ(session()->state(), RtcSessionState::waitingForAck);
    // The 200 must repeat the To tag of the 180. The tag names this side of the dialog, and
    // another one would mean a second dialog to the caller.
    EXPECT_EQ(ok.header("To"), ringing.header("To"));
    EXPECT_EQ(ok.header("Session-Expires"), "120;refresher=uas");
    EXPECT_EQ(ok.parsed->body.find("m=video"), std::string::npos);
    peer.inject(ackFor(invite, ok));
    EXPECT_EQ(session()->state(), RtcSessionState::confirmed);
    EXPECT_EQ(states(),
              (Strings{"CALL_INITIATION", "PROGRESS", "CONNECTING", "ACCEPTED", "CONFIRMED"}));

    peer.inject(inDialog(invite, ok, "BYE", 2));
    EXPECT_EQ(peer.nextSent().status(), 200);
    peer.loop.runPending();
    EXPECT_EQ(states().back(), "ENDED");
    EXPECT_EQ(recorder.last(CallStateEnum::ENDED).originator, Originator::remote);
    EXPECT_EQ(endCause(), (ErrorCause{200, "Terminated", "BYE Received"}));
}

TEST_F(RtcSessionTest, AHangUpBeforeAnyResponseIsCanceledOnTheFirstProvisionalResponse) {
    SentMessage invite = placeCall();
    call()->hangup();
    // RFC 3261 section 9.1 forbids a CANCEL before a provisional response has come. The
    // application hears of the failure at once, while the CANCEL waits for the 180 below.
    EXPECT_TRUE(peer.nothingSent());
    EXPECT_EQ(states().back(), "FAILED");
    EXPECT_EQ(endCause(), (ErrorCause{100, "Canceled", "Canceled by local"}));
    EXPECT_TRUE(peer.helper.calls().empty());

    // Nobody holds the session any more, and still the far end does not keep ringing.
    recorder.calls.clear();
    peer.reply(invite, 180, {kPeerContact});
    SentMessage cancel = peer.nextSent();
    EXPECT_EQ(cancel.method(), "CANCEL");
    EXPECT_EQ(cancel.header("Call-ID"), invite.header("Call-ID"));
    EXPECT_FALSE(cancel.header("Reason"));
    // Clearing the recorded calls leaves the recorded states in place, so this counts over the
    // whole call: sending the CANCEL adds no second FAILED.
    const Strings seen = states();
    EXPECT_EQ(std::ranges::count(seen, "FAILED"), 1);
}

TEST_F(RtcSessionTest, AHangUpBeforeAnyResponseEndsA2xxWithAckAndBye) {
    SentMessage invite = placeCall();
    call()->hangup();
    // With a 2xx as the first response there is nothing left to cancel. The answered call has to
    // be acknowledged and then closed with a BYE, in that order, and the application sees neither
    // ACCEPTED nor CONFIRMED for it.
    acceptCall(invite);
    EXPECT_EQ(peer.nextSent().method(), "ACK");
    SentMessage bye = peer.nextSent();
    EXPECT_EQ(bye.method(), "BYE");
    EXPECT_FALSE(bye.header("Reason"));
    EXPECT_EQ(states(), (Strings{"CALL_INITIATION", "CONNECTING", "FAILED"}));
}

TEST_F(RtcSessionTest, ACancelWhileRingingCarriesTheReasonAndA2xxCrossingItIsEnded) {
    SentMessage invite = placeCall();
    peer.reply(invite, 180, {kPeerContact});
    // No reason phrase is given, so the standard one for the code is filled in: 486 becomes Busy
    // Here in the Reason header.
    session()->terminate({"Canceled", {}, std::nullopt, 486, std::nullopt});
    SentMessage cancel = peer.nextSent();
    EXPECT_EQ(cancel.method(), "CANCEL");
    EXPECT_EQ(cancel.header("Reason"), "SIP ;cause=486 ;text=\"Busy Here\"");
    EXPECT_EQ(endCause(), (ErrorCause{486, "Canceled", "SIP ;cause=486 ;text=\"Busy Here\""}));

    // RFC 3261 section 15: the callee answered before the CANCEL reached it.
    acceptCall(invite);
    EXPECT_EQ(peer.nextSent().method(), "ACK");
    EXPECT_EQ(peer.nextSent().method(), "BYE");
}

TEST_F(RtcSessionTest, ARingingCallIsRejectedWith480OrTheGivenCode) {
    ring(incomingInvite());
    call()->hangup();
    SentMessage rejected = peer.nextSent();
    EXPECT_EQ(rejected.status(), 480);
    EXPECT_EQ(endCause(), (ErrorCause{480, "Rejected", std::nullopt}));
    EXPECT_EQ(peer.ua().sessionCount(), 0u);

    PeerRequest second = incomingInvite();
    // A new Call-ID and branch make this a second call. With the old ones it could be taken for a
    // repetition of the first INVITE.
    second.callId = "peer-call-2";
    second.branch = "z9hG4bKpeer2";
    ring(second);
    call()->hangup({"Rejected", {"X-Why: busy"}, std::nullopt, 486, "Busy Now"});
    rejected = peer.nextSent();
    EXPECT_EQ(rejected.firstLine(), "SIP/2.0 486 Busy Now");
    EXPECT_EQ(rejected.header("X-Why"), "busy");
    EXPECT_EQ(endCause(), (ErrorCause{486, "Rejected", "Busy Now"}));
}

TEST_F(RtcSessionTest, AByeWithAStatusCodeCarriesItsReason) {
    establishOutgoing();
    session()->terminate({"Terminated", {}, std::nullopt, 503, std::nullopt});
    SentMessage bye = peer.nextSent();
    // The separator differs from the one in a CANCEL: here the space follows the second semicolon,
    // there it precedes it. The cause reported differs as well, being the bare phrase here and the
    // whole Reason value there.
    EXPECT_EQ(bye.header("Reason"), "SIP ;cause=503; text=\"Service Unavailable\"");
    peer.loop.runPending();
    EXPECT_EQ(endCause(), (ErrorCause{503, "Terminated", "Service Unavailable"}));
}

TEST_F(RtcSessionTest, StatusCodesThatDoNotFitTheStateAreRefused) {
    SentMessage invite = placeCall();
    try {
        // 150 is refused in both states but with different errors: before the answer it is a
        // TypeError about the argument, in an established call an InvalidStateError whose text
        // wraps the same message.
        session()->terminate({"x", {}, std::nullopt, 150, std::nullopt});
        ADD_FAILURE() << "no error";
    } catch (const TypeError& error) {
        EXPECT_STREQ(error.what(), "Invalid status_code: 150");
    }
    acceptCall(invite);
    peer.nextSent();  // ACK
    try {
        session()->terminate({"x", {}, std::nullopt, 150, std::nullopt});
        ADD_FAILURE() << "no error";
    } catch (const InvalidStateError& error) {
        EXPECT_STREQ(error.what(), "Invalid status: Invalid status_code: 150");
    }
    call()->hangup();
    EXPECT_EQ(peer.nextSent().method(), "BYE");
    peer.loop.runPending();
    try {
        session()->terminate();
        ADD_FAILURE() << "no error";
    } catch (const InvalidStateError& error) {
        EXPECT_STREQ(error.what(), "Invalid status: terminated");
    }

    ring(incomingInvite());
    // A 200 would accept the call, so it cannot serve to reject it. The session goes on ringing
    // after the error.
    EXPECT_THROW(session()->terminate({"x", {}, std::nullopt, 200, std::nullopt}),
                 InvalidStateError);
    EXPECT_EQ(session()->state(), RtcSessionState::waitingForAnswer);
}

TEST_F(RtcSessionTest, AHangUpBeforeTheAckSendsTheByeOnceTheAckArrives) {
    PeerRequest invite = incomingInvite();
    ring(invite);
    SentMessage ok = answer();
    call()->hangup();
    peer.loop.runPending();
    // For the application the call is over at once and the session is gone, while the BYE is still
    // owed to the caller.
    EXPECT_EQ(states().back(), "ENDED");
    EXPECT_EQ(peer.ua().sessionCount(), 0u);
    EXPECT_TRUE(peer.nothingSent());  // RFC 3261 section 15.1.2: no BYE before the ACK

    peer.inject(ackFor(invite, ok));
    EXPECT_EQ(peer.nextSent().method(), "BYE");
    // A repeated ACK must not bring a second BYE.
    peer.inject(ackFor(invite, ok));
    EXPECT_TRUE(peer.nothingSent());
    EXPECT_EQ(peer.ua().dialogCount(), 0u);
}

TEST_F(RtcSessionTest, AHangUpBeforeAnAckThatNeverComesSendsTheByeWhenTheInviteTransactionEnds) {
    ring(incomingInvite());
    answer();
    call()->hangup();
    // The wait for the ACK lasts 64 times T1, which is 32 seconds with a T1 of 500 ms. At 31 s the
    // BYE must still be held back; 2 s later, at 33 s, it must be out.
    peer.advance(31s);
    for (const SentMessage& sent : peer.takeSent()) {
        EXPECT_NE(sent.method(), "BYE");
    }
    peer.advance(2s);
    Strings methods;
    for (const SentMessage& sent : peer.takeSent()) {
        methods.push_back(sent.isRequest() ? sent.method() : std::to_string(sent.status()));
    }
    EXPECT_EQ(std::ranges::count(methods, "BYE"), 1);
}

TEST_F(RtcSessionTest, TheEndReleasesACapturedStreamButNotAGivenOne) {
    establishOutgoing();
    std::shared_ptr<MediaStream> captured = session()->localMediaStream();
    ASSERT_TRUE(captured);
    call()->hangup();
    peer.loop.runPending();
    EXPECT_EQ(captured->tracks().front()->readyState(), MediaStreamTrack::ReadyState::ended);

    // This stream belongs to the caller, who may use it elsewhere, so the end of the call must
    // leave its track live. The one the session captured itself was stopped above.
    auto given = std::make_shared<MediaStream>("given");
    given->addTrack(std::make_shared<MediaStreamTrack>("mic", "audio", "Microphone"));
    ASSERT_TRUE(peer.helper.call("carol", {.voiceOnly = true, .mediaStream = given}));
    SentMessage invite = peer.nextSent();
    EXPECT_TRUE(engine.captures.size() == 1u);  // nothing captured for the second call
    acceptCall(invite);
    peer.nextSent();
    session()->terminate();
    peer.loop.runPending();
    EXPECT_EQ(given->tracks().front()->readyState(), MediaStreamTrack::ReadyState::live);
}

}  // namespace
}  // namespace ortane::testing
