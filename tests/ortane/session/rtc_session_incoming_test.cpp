// The called side: taking the INVITE, ringing, the no-answer and Expires limits, answering, the
// 200 until the ACK, and what the session answers to requests while it rings and after.
#include <gtest/gtest.h>

#include "ortane/base/exceptions.h"
#include "ortane/event_manager/events.h"
#include "tests/ortane/support/rtc_session_fixture.h"

namespace ortane::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

using RtcSessionIncomingTest = RtcSessionTest;

struct InviteBody {
    const char* name;
    // Without a value the INVITE gets no Content-Type header at all.
    std::optional<std::string> contentType;
    // 180 when the session takes the offer, 415 when it refuses the body.
    int status;
};

void PrintTo(const InviteBody& c, std::ostream* out) {
    *out << c.name;
}

class InviteBodies : public RtcSessionIncomingTest,
                     public ::testing::WithParamInterface<InviteBody> {};

TEST_P(InviteBodies, SdpInAnyCaseAndWithParametersRingsAndAnythingElseGets415) {
    PeerRequest invite = incomingInvite();
    // Replaces the headers the helper set, so the type under test is the sole Content-Type. The
    // Contact has to be put back, as an INVITE without one is refused with 500.
    invite.headers = {kPeerContact};
    if (GetParam().contentType) {
        invite.headers.push_back("Content-Type: " + *GetParam().contentType);
    }
    peer.inject(invite);
    EXPECT_EQ(peer.nextSent().status(), 100);
    const SentMessage answer = peer.nextSent();
    EXPECT_EQ(answer.status(), GetParam().status);
    const bool taken = GetParam().status == 180;
    if (!taken) {
        EXPECT_EQ(answer.header("Accept"), "application/sdp") << "a 415 says what is taken";
    }
    // A refused body must leave no trace: the application hears of no call and the user agent
    // keeps no session.
    EXPECT_EQ(recorder.delivered.empty(), !taken);
    EXPECT_EQ(peer.ua().sessionCount(), taken ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(ContentTypes, InviteBodies,
                         ::testing::Values(InviteBody{"with a charset",
                                                      "application/sdp; charset=utf-8", 180},
                                           InviteBody{"in capitals", "Application/SDP", 180},
                                           InviteBody{"another type", "text/plain", 415},
                                           InviteBody{"missing", std::nullopt, 415}));

TEST_F(RtcSessionIncomingTest, AnInviteWithoutContactIsRefused) {
    PeerRequest invite = incomingInvite();
    // The Contact tells where requests within the dialog go, so no dialog can be made without it.
    invite.headers = {"Content-Type: application/sdp"};
    peer.inject(invite);
    peer.nextSent();  // 100
    SentMessage refused = peer.nextSent();
    EXPECT_EQ(refused.firstLine(), "SIP/2.0 500 Missing Contact header field");
    EXPECT_EQ(peer.ua().sessionCount(), 0u);
}

TEST_F(RtcSessionIncomingTest, ACallNotAnsweredWithinItsExpiresGets487) {
    PeerRequest invite = incomingInvite();
    invite.headers.push_back("Expires: 30");
    ring(invite);
    peer.advance(29s);
    EXPECT_TRUE(peer.nothingSent());
    // 29 s plus 1 s is the 30 s of the Expires header, which ends the ringing before the general
    // limit of 60 s does. The reply is then 487 with the system as originator, not the 408 of an
    // unanswered call.
    peer.advance(1s);
    EXPECT_EQ(peer.nextSent().status(), 487);
    EXPECT_EQ(recorder.last(CallStateEnum::FAILED).originator, Originator::system);
    EXPECT_EQ(endCause(), (ErrorCause{487, "Expires", "Timeout"}));
}

TEST_F(RtcSessionIncomingTest, ACallNotAnsweredIn60SecondsGets408) {
    PeerRequest invite = incomingInvite();
    // A value that is not a number is logged and otherwise ignored, so the 60 second limit
    // applies: nothing final at 59 s, the 408 one second later.
    invite.headers.push_back("Expires: soon");
    ring(invite);
    EXPECT_TRUE(peer.logged(LogLevel::error, "Invalid Expires header value: soon"));
    peer.advance(59s);
    for (const SentMessage& sent : peer.takeSent()) {
        EXPECT_EQ(sent.status(), 180);  // the ringing is only repeated
    }
    peer.advance(1s);
    EXPECT_EQ(peer.nextSent().status(), 408);
    EXPECT_EQ(recorder.last(CallStateEnum::FAILED).originator, Originator::local);
    EXPECT_EQ(endCause(), (ErrorCause{408, "No Answer", "No Answer"}));
}

TEST_F(RtcSessionIncomingTest, ACallDeclinedWhenAnnouncedGetsNoRinging) {
    // As the voice service declines a second call while busy.
    class Decliner final : public SipUaHelperListener {
    public:
        // The hang-up comes from inside the announcement, before the session has sent its 180. The
        // session must notice on return from the listeners that it has ended, or the caller would
        // get ringing after the 486.
        void callStateChanged(const std::shared_ptr<Call>& call, const CallState& state) override {
            if (state.state == CallStateEnum::CALL_INITIATION) {
                call->hangup({"Rejected", {}, std::nullopt, 486, std::nullopt});
            }
        }
        void transportStateChanged(const TransportState&) override {}
        void registrationStateChanged(const RegistrationState&) override {}
        void onNewNotify(const Notify&) override {}
        void onNewReinvite(const EventReInvite&) override {}
    } decliner;
    peer.helper.addSipUaHelperListener(decliner);
    peer.inject(incomingInvite());
    EXPECT_EQ(peer.nextSent().status(), 100);
    EXPECT_EQ(peer.nextSent().status(), 486);
    EXPECT_TRUE(peer.nothingSent());
    // The listener is a local object and the helper outlives it, so it has to be taken off before
    // the test returns.
    peer.helper.removeSipUaHelperListener(decliner);
}

TEST_F(RtcSessionIncomingTest, ACancelWhileRingingOrAnsweringGets487) {
    PeerRequest invite = incomingInvite();
    ring(invite);
    // A CANCEL is matched to its INVITE by the same branch, Call-ID and CSeq number, so it starts
    // as a copy with just method, headers and body changed.
    PeerRequest cancel = invite;
    cancel.method = "CANCEL";
    cancel.body.clear();
    cancel.headers.clear();
    peer.inject(cancel);
    Strings replies;
    for (const SentMessage& sent : peer.takeSent()) {
        // The method is the one in the reply's CSeq, which tells the answer to the CANCEL from the
        // answer to the INVITE.
        replies.push_back(std::to_string(sent.status()) + " " + sent.method());
    }
    EXPECT_EQ(replies, (Strings{"200 CANCEL", "487 INVITE"}));
    EXPECT_EQ(recorder.last(CallStateEnum::FAILED).originator, Originator::remote);
    EXPECT_EQ(endCause(), (ErrorCause{487, "Canceled", std::nullopt}));

    PeerRequest second = incomingInvite();
    second.callId = "peer-call-2";
    second.branch = "z9hG4bKpeer2";
    ring(second);
    call()->answer(peer.helper.buildCallOptions(true));  // the answer waits for the engine
    EXPECT_EQ(session()->state(), RtcSessionState::answered);
    cancel = second;
    cancel.method = "CANCEL";
    cancel.body.clear();
    cancel.headers.clear();
    peer.inject(cancel);
    // Lets the engine finish the answer that was under way when the CANCEL came. Its result must
    // be dropped, as the INVITE already has its final reply.
    peer.loop.runPending();
    replies.clear();
    for (const SentMessage& sent : peer.takeSent()) {
        replies.push_back(std::to_string(sent.status()) + " " + sent.method());
    }
    EXPECT_EQ(replies, (Strings{"200 CANCEL", "487 INVITE"}));  // and no 200 after it
}

TEST_F(RtcSessionIncomingTest, OnlyTheMediaTheOfferHasRoomForIsCaptured) {
    ring(incomingInvite());
    call()->answer(peer.helper.buildCallOptions(false));  // video allowed
    peer.nextSent();
    ASSERT_EQ(engine.captures.size(), 1u);
    EXPECT_TRUE(engine.captures.back().audio);
    // Video is allowed by the options but the offer has audio alone, so the camera stays off.
    EXPECT_FALSE(engine.captures.back().video);
}

TEST_F(RtcSessionIncomingTest, The200IsRepeatedUntilTheAckAndTheCallEndsWithoutOne) {
    ring(incomingInvite());
    answer();
    std::vector<std::int64_t> repeatedAt;
    for (std::int64_t ms = 1; ms <= 16000; ++ms) {
        peer.advance(1ms);
        for (const SentMessage& sent : peer.takeSent()) {
            if (sent.status() == 200) {
                repeatedAt.push_back(ms);
                EXPECT_FALSE(sent.header("Session-Expires"));
            }
        }
    }
    // The gaps are 500, 1000 and 2000 ms and then 4000 ms each: the wait doubles until it reaches
    // T2, 4 seconds. So 500 + 1000 = 1500, + 2000 = 3500, + 4000 = 7500.
    EXPECT_EQ(repeatedAt, (std::vector<std::int64_t>{500, 1500, 3500, 7500, 11500, 15500}));
    // Brings the total to 32 s, 64 times the first wait of 500 ms, when the session gives up on
    // the ACK and sends the BYE itself.
    peer.advance(16s);
    SentMessage bye;
    for (const SentMessage& sent : peer.takeSent()) {
        if (sent.isRequest()) {
            bye = sent;
        }
    }
    EXPECT_EQ(bye.method(), "BYE");
    EXPECT_EQ(recorder.last(CallStateEnum::ENDED).originator, Originator::remote);
    EXPECT_EQ(endCause(), (ErrorCause{408, "No ACK", "no ACK received, terminating the session"}));
}

TEST_F(RtcSessionIncomingTest, AByeBeforeTheAckEndsTheCall) {
    PeerRequest invite = incomingInvite();
    ring(invite);
    SentMessage ok = answer();
    peer.inject(inDialog(invite, ok, "BYE", 2));
    EXPECT_EQ(peer.nextSent().firstLine(), "SIP/2.0 200 OK");
    peer.loop.runPending();
    EXPECT_EQ(endCause(), (ErrorCause{200, "Terminated", "BYE Received"}));
    // Repetitions would fall due at 500, 1500 and 3500 ms, so 5 s are enough to show that they
    // stopped with the call.
    peer.advance(5s);
    for (const SentMessage& sent : peer.takeSent()) {
        EXPECT_NE(sent.status(), 200) << "the 200 is repeated after the call ended";
    }
}

TEST_F(RtcSessionIncomingTest, WhileRingingInfoIsTakenAndUpdateOrReferRefused) {
    PeerRequest invite = incomingInvite();
    SentMessage ringing = ring(invite);
    // The To tag of the 180 puts the request into the early dialog, since there is no 200 yet.
    PeerRequest info = inDialog(invite, ringing, "INFO", 2);
    info.headers.push_back("Content-Type: application/x-notes");
    info.body = "hello";
    std::shared_ptr<const IncomingRequest> reported;
    session()->on<EventNewInfo>([&](const EventNewInfo& event) { reported = event.request; });
    peer.inject(info);
    EXPECT_EQ(peer.nextSent().status(), 200);
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->body, "hello");
    for (const char* method : {"UPDATE", "REFER"}) {
        peer.inject(inDialog(invite, ringing, method, 3));
        EXPECT_EQ(peer.nextSent().firstLine(), "SIP/2.0 403 Wrong Status") << method;
    }
}

TEST_F(RtcSessionIncomingTest, AnInviteWithoutOfferIsAnsweredWithOursAndTheAckBringsTheAnswer) {
    PeerRequest invite = incomingInvite("");
    ring(invite);
    SentMessage ok = answer();
    // a=setup:actpass leaves the DTLS role open, which an offer does and an answer may not.
    EXPECT_NE(ok.parsed->body.find("a=setup:actpass"), std::string::npos);  // an offer
    peer.inject(ackFor(invite, ok, fakeSdp(SdpType::answer)));
    peer.loop.runPending();
    EXPECT_EQ(states().back(), "CONFIRMED");
    EXPECT_EQ(connection()->remoteDescription()->type, SdpType::answer);

    PeerRequest second = incomingInvite("");
    second.callId = "peer-call-2";
    second.branch = "z9hG4bKpeer2";
    ring(second);
    ok = answer();
    // This ACK has no answer to the offer in our 200. The session is then without a remote
    // description, so it ends the call with 400 although the ACK itself arrived.
    peer.inject(ackFor(second, ok));
    SentMessage bye = peer.nextSent();
    EXPECT_EQ(bye.header("Reason"), "SIP ;cause=400; text=\"Bad Request\"");
    peer.loop.runPending();
    EXPECT_EQ(endCause(), (ErrorCause{400, "Missing SDP", "Bad Request"}));
}

TEST_F(RtcSessionIncomingTest, AnAckWhoseAnswerIsRefusedConfirmsAndThenEndsTheCall) {
    PeerRequest invite = incomingInvite("");
    ring(invite);
    SentMessage ok = answer();
    // Armed only after answer(): the 200 carries our own offer, so the next remote description to
    // be set is the one from the ACK. The ACK first confirms the call and the failure then ends
    // it, hence CONFIRMED before ENDED.
    connection()->failNext(FakeMediaOperation::setRemoteDescription, "bad answer");
    peer.inject(ackFor(invite, ok, fakeSdp(SdpType::answer)));
    EXPECT_EQ(peer.nextSent().header("Reason"), "SIP ;cause=488; text=\"Not Acceptable Here\"");
    peer.loop.runPending();
    // Copied once so that both iterators below come from the same vector.
    const Strings seen = states();
    EXPECT_EQ((Strings{seen.end() - 2, seen.end()}), (Strings{"CONFIRMED", "ENDED"}));
    EXPECT_EQ(endCause(), (ErrorCause{488, "Bad Media Description", "Not Acceptable Here"}));
}

struct AnswerFailure {
    const char* name;
    std::function<void(FakeMediaEngine&)> arrange;  // before answer()
    int reply;
    ErrorCause cause;
};

void PrintTo(const AnswerFailure& c, std::ostream* out) {
    *out << c.name;
}

class AnswerFailures : public RtcSessionIncomingTest,
                       public ::testing::WithParamInterface<AnswerFailure> {};

// None leaves the call answered for ever: the caller gets a final reply and the application
// a failed call.
TEST_P(AnswerFailures, ReplyAndFailTheCall) {
    const AnswerFailure& c = GetParam();
    ring(incomingInvite());
    c.arrange(engine);
    call()->answer(peer.helper.buildCallOptions(true));
    peer.loop.runPending();
    SentMessage reply = peer.nextSent();
    EXPECT_EQ(reply.status(), c.reply);
    EXPECT_EQ(states().back(), "FAILED");
    EXPECT_EQ(endCause(), c.cause);
    EXPECT_EQ(session()->state(), RtcSessionState::terminated);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, AnswerFailures,
    ::testing::Values(
        AnswerFailure{"no microphone",
                      [](FakeMediaEngine& e) { e.failGetUserMedia = "Permission denied"; }, 480,
                      ErrorCause{480, "User Denied Media Access", "User Denied Media Access"}},
        AnswerFailure{"no peer connection",
                      [](FakeMediaEngine& e) { e.failCreatePeerConnection = "no webrtcbin"; }, 500,
                      ErrorCause{500, "WebRTC Error", "Can't create local SDP"}}));

TEST_F(RtcSessionIncomingTest, AnOfferTheEngineRefusesGets488) {
    ring(incomingInvite());
    // The connection is made during answer(), so the failure cannot be armed earlier. The event
    // comes after it exists and before the offer is set on it.
    session()->on<EventPeerConnection>([&](const EventPeerConnection&) {
        connection()->failNext(FakeMediaOperation::setRemoteDescription, "bad offer");
    });
    call()->answer(peer.helper.buildCallOptions(true));
    EXPECT_EQ(peer.nextSent().status(), 488);
    EXPECT_EQ(recorder.last(CallStateEnum::FAILED).originator, Originator::system);
    EXPECT_EQ(endCause(), (ErrorCause{488, "WebRTC Error", "SetRemoteDescription(offer) failed"}));
}

// Bodies labelled SDP that no microphone could answer: refused 488 before the application hears
// of the call, so nobody is alerted for a call that can only fail.
struct MalformedOffer {
    // Also the name of the test through the generator below, so it may hold letters, digits and
    // underscores but no blanks, unlike the names in InviteBody.
    std::string name;
    std::string body;
};

// Swaps the first occurrence of from in a good offer. The text must be in it: otherwise find()
// returns npos and replace() throws std::out_of_range.
std::string changedOffer(std::string_view from, std::string_view to) {
    std::string offer = fakeSdp(SdpType::offer);
    offer.replace(offer.find(from), from.size(), to);
    return offer;
}

class MalformedOffers : public RtcSessionIncomingTest,
                        public ::testing::WithParamInterface<MalformedOffer> {};

TEST_P(MalformedOffers, AreAnswered488AndNeverAnnounced) {
    peer.inject(incomingInvite(GetParam().body));
    EXPECT_EQ(peer.nextSent().status(), 100);
    EXPECT_EQ(peer.nextSent().status(), 488);
    EXPECT_TRUE(peer.nothingSent());
    EXPECT_TRUE(recorder.delivered.empty());
    EXPECT_EQ(peer.ua().sessionCount(), 0u);
}

// 99999 is above 65535, the highest port. The NUL case gives its length of 12 bytes, because a
// string made from the bare literal would end at the NUL: a=x, NUL, y, CR, LF and a=mid. With
// m=text the offer keeps its form but has no audio to answer.
INSTANTIATE_TEST_SUITE_P(
    Offers, MalformedOffers,
    ::testing::Values(
        MalformedOffer{"garbage", "this is no session description"},
        MalformedOffer{"no_media_line", "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"},
        MalformedOffer{"impossible_port", changedOffer("m=audio 9 ", "m=audio 99999 ")},
        MalformedOffer{"nul_byte", changedOffer("a=mid", std::string("a=x\0y\r\na=mid", 12))},
        MalformedOffer{"text_only", changedOffer("m=audio 9 ", "m=text 9 ")},
        MalformedOffer{"html", "<html><img src=\"http://192.0.2.1/p.png\"></html>"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RtcSessionIncomingTest, AnAnswerTheEngineCannotMakeGets500AndFailsTheCall) {
    ring(incomingInvite());
    session()->on<EventPeerConnection>([&](const EventPeerConnection&) {
        connection()->failNext(FakeMediaOperation::createAnswer, "no codecs");
    });
    call()->answer(peer.helper.buildCallOptions(true));
    // The offer was accepted and it is our answer that fails, so the caller gets 500 here and not
    // the 488 of a refused offer.
    EXPECT_EQ(peer.nextSent().status(), 500);
    EXPECT_EQ(states().back(), "FAILED");
    EXPECT_EQ(endCause(), (ErrorCause{500, "WebRTC Error", "Can't create local SDP"}));
    EXPECT_EQ(peer.ua().sessionCount(), 0u);
}

TEST_F(RtcSessionIncomingTest, AnswerIsForRingingIncomingCallsOnly) {
    placeCall();
    // An outgoing call has nothing to answer, which is a different error from answering an
    // incoming one in the wrong state.
    EXPECT_THROW(session()->answer({}), NotSupportedError);
    call()->hangup();

    ring(incomingInvite());
    call()->answer(peer.helper.buildCallOptions(true));
    try {
        // The first answer is still waiting for the engine, as the loop has not run, so the state
        // named in the error is answered.
        session()->answer({});
        ADD_FAILURE() << "no error";
    } catch (const InvalidStateError& error) {
        EXPECT_STREQ(error.what(), "Invalid status: answered");
    }
}

}  // namespace
}  // namespace ortane::testing
