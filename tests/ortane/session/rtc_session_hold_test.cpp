// Hold and resume, the re-INVITE and UPDATE offers this side sends (glare retry, refusal) and
// those the peer sends (remote hold, offerless re-INVITE, UPDATE, refusal by the application).
#include <gtest/gtest.h>

#include "ortane/base/exceptions.h"
#include "ortane/event_manager/events.h"
#include "ortane/media/media_stream.h"
#include "tests/ortane/support/rtc_session_fixture.h"

namespace ortane::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The CRLF added to the line ties the match to the end of an SDP line, so a=send does not match
// a=sendonly. The start is not tied: the text may also be the tail of a longer line.
bool hasLine(const std::string& sdp, const std::string& line) {
    return sdp.find(line + "\r\n") != std::string::npos;
}

// Common steps for offers within an established call. A test sends its own offer with holdCall()
// and plays the peer's reply with answerReoffer(), or builds the peer's offer with peerOffer().
// The result of a hold ends up in outcomes, whether it worked or not, so an empty list means that
// the offer is still undecided.
class RtcSessionHoldTest : public RtcSessionTest {
protected:
    // Holds the established call; gives the re-INVITE.
    SentMessage holdCall() {
        EXPECT_TRUE(session()->hold(
            [this](const ReofferOutcome& outcome) { outcomes.push_back(outcome); }));
        SentMessage reinvite = peer.nextSent();
        EXPECT_EQ(reinvite.method(), "INVITE");
        return reinvite;
    }
    // Takes the ACK off the queue as well, so that the next nextSent() in a test is whatever
    // follows it. The direction is the peer's view: recvonly answers our sendonly.
    void answerReoffer(const SentMessage& reinvite, const std::string& direction = "sendrecv") {
        peer.reply(reinvite, 200, {kPeerContact, "Content-Type: application/sdp"},
                   fakeSdp(SdpType::answer, direction));
        EXPECT_EQ(peer.nextSent().method(), "ACK");
    }
    // A re-INVITE (or UPDATE) of bob's with an offer in the call we placed with `invite`.
    PeerRequest peerOffer(const SentMessage& invite, const std::string& method, std::int64_t cseq,
                          std::string body) {
        PeerRequest offer = fromCallee(invite, method, cseq);
        offer.body = std::move(body);
        // An empty body gets no Content-Type, which suits an ACK and a request without offer. With
        // a body the header is added last, and tests that need another type replace
        // headers.back().
        if (!offer.body.empty()) {
            offer.headers.push_back("Content-Type: application/sdp");
        }
        return offer;
    }

    std::vector<ReofferOutcome> outcomes;
};

TEST_F(RtcSessionHoldTest, HoldSilencesAtOnceAndOffersSendonlyUntilTheResume) {
    establishOutgoing();
    const auto track = session()->localMediaStream()->audioTracks().front();
    SentMessage reinvite = holdCall();
    EXPECT_EQ(states().back(), "HOLD");
    EXPECT_EQ(recorder.last(CallStateEnum::HOLD).originator, Originator::local);
    // The microphone is muted before the peer has answered, and the callback has not run yet: it
    // waits for the answer to the re-INVITE.
    EXPECT_FALSE(track->enabled());
    EXPECT_TRUE(hasLine(reinvite.parsed->body, "a=sendonly")) << reinvite.parsed->body;
    EXPECT_EQ(reinvite.header("Contact"), peer.ua().contact().toString());
    EXPECT_EQ(reinvite.header("Session-Expires"), "120;refresher=uac");
    EXPECT_TRUE(outcomes.empty());

    answerReoffer(reinvite, "recvonly");
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes.front().ok());
    EXPECT_TRUE(session()->isOnHold().local);
    EXPECT_FALSE(session()->hold());  // already held

    ASSERT_TRUE(session()->unhold());
    SentMessage resume = peer.nextSent();
    EXPECT_TRUE(hasLine(resume.parsed->body, "a=sendrecv"));
    EXPECT_TRUE(track->enabled());
    EXPECT_EQ(states().back(), "UNHOLD");
}

TEST_F(RtcSessionHoldTest, HoldIsRefusedBeforeTheCallIsUpAndWhileAnotherOfferIsPending) {
    SentMessage invite = placeCall();
    EXPECT_FALSE(session()->hold());
    acceptCall(invite);
    peer.nextSent();  // ACK
    holdCall();       // unanswered
    EXPECT_FALSE(session()->unhold());
    EXPECT_FALSE(session()->renegotiate({}));
    EXPECT_TRUE(peer.nothingSent());
}

TEST_F(RtcSessionHoldTest, BothSidesHoldingMakesTheOfferInactive) {
    SentMessage invite = establishOutgoing();
    peer.inject(peerOffer(invite, "INVITE", 10, fakeSdp(SdpType::offer, "sendonly")));
    EXPECT_EQ(nextAfterTrying().status(), 200);
    EXPECT_EQ(recorder.last(CallStateEnum::HOLD).originator, Originator::remote);
    // An ACK has the CSeq number of its INVITE. The session waits for it after the 200, so it must
    // come before this side makes its own offer.
    peer.inject(peerOffer(invite, "ACK", 10, ""));
    // The peer's sendonly and our own hold leave no direction in which media flows, hence inactive
    // instead of the usual sendonly.
    EXPECT_TRUE(hasLine(holdCall().parsed->body, "a=inactive"));
}

TEST_F(RtcSessionHoldTest, ARepeated2xxIsAcknowledgedButItsAnswerAppliedOnce) {
    establishOutgoing();
    SentMessage reinvite = holdCall();
    int sdpEvents = 0;
    session()->on<EventSdp>([&](const EventSdp&) { ++sdpEvents; });
    // A peer that missed the ACK repeats its 200. Each copy must be acknowledged, which
    // answerReoffer() checks, but the second must neither apply the SDP nor run the callback
    // again.
    answerReoffer(reinvite);
    answerReoffer(reinvite);
    EXPECT_EQ(sdpEvents, 1);
    EXPECT_EQ(outcomes.size(), 1u);
}

TEST_F(RtcSessionHoldTest, AHoldWhoseAnswerHasNoSdpEndsTheCall) {
    establishOutgoing();
    SentMessage reinvite = holdCall();
    // A 200 without SDP leaves the offer without an answer. The 200 itself still needs its ACK
    // before the BYE; the kind is failed, since the call does not survive, where a refused hold is
    // rejected.
    peer.reply(reinvite, 200, {kPeerContact});
    EXPECT_EQ(peer.nextSent().method(), "ACK");
    SentMessage bye = peer.nextSent();
    EXPECT_EQ(bye.header("Reason"), "SIP ;cause=500; text=\"Hold Failed\"");
    peer.loop.runPending();
    EXPECT_EQ(endCause(), (ErrorCause{500, "WebRTC Error", "Hold Failed"}));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.front().kind, ReofferOutcome::Kind::failed);
}

TEST_F(RtcSessionHoldTest, AHoldWhoseCallEndsBeforeItsOfferIsReadyLearnsThatItFailed) {
    SentMessage invite = establishOutgoing();
    ASSERT_TRUE(session()->hold([this](const ReofferOutcome& o) { outcomes.push_back(o); }));
    peer.inject(fromCallee(invite, "BYE", 10));  // before the engine has made the offer
    peer.loop.runPending();
    EXPECT_EQ(states().back(), "ENDED");
    ASSERT_EQ(outcomes.size(), 1u);
    // hold() had already returned true, so the callback is the way its caller learns of the
    // failure, with the state that stopped the offer in the text.
    EXPECT_EQ(outcomes.front().kind, ReofferOutcome::Kind::failed);
    EXPECT_EQ(outcomes.front().error, "Invalid status: terminated");
}

TEST_F(RtcSessionHoldTest, ARefusedHoldLeavesTheCallUpAndNotHeld) {
    establishOutgoing();
    SentMessage reinvite = holdCall();
    peer.reply(reinvite, 488);
    EXPECT_EQ(peer.nextSent().method(), "ACK");  // by the transaction
    peer.loop.runPending();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.front().kind, ReofferOutcome::Kind::rejected);
    EXPECT_EQ(outcomes.front().error, "488 Not Acceptable Here");
    EXPECT_EQ(session()->state(), RtcSessionState::confirmed);
    // The hold took effect before the answer, so the refusal has to undo it: the flag, the muted
    // track and, through UNHOLD, what the application was told.
    EXPECT_FALSE(session()->isOnHold().local);
    EXPECT_TRUE(session()->localMediaStream()->audioTracks().front()->enabled());
    EXPECT_EQ(states().back(), "UNHOLD");
    // The engine is back on the agreed session, so the next offer goes out.
    EXPECT_EQ(connection()->signalingState(), SignalingState::stable);
    EXPECT_TRUE(peer.nothingSent());
    holdCall();
}

TEST_F(RtcSessionHoldTest, AHoldThatMeetsACrossingOfferIsRetriedAfterTheRfc3261Delay) {
    establishOutgoing();  // this side made the Call-ID: 2.1 to 4 s
    SentMessage first = holdCall();
    peer.reply(first, 491);
    EXPECT_EQ(peer.nextSent().method(), "ACK");
    peer.advance(2099ms);
    EXPECT_TRUE(peer.nothingSent());
    // 2099 ms plus 1901 ms is 4000 ms, the top of the range, so the retry has gone out whatever
    // delay was drawn. The first step stopped 1 ms short of the least delay of 2100 ms.
    peer.advance(1901ms);
    SentMessage again = peer.nextSent();
    EXPECT_EQ(again.method(), "INVITE");
    EXPECT_GT(again.cseq(), first.cseq());
    EXPECT_TRUE(hasLine(again.parsed->body, "a=sendonly"));
    EXPECT_TRUE(outcomes.empty());
    answerReoffer(again);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes.front().ok());
    const Strings seen = states();
    // The retry is still the same hold, so the application sees one HOLD, and the callback runs
    // only after the second re-INVITE is answered.
    EXPECT_EQ(std::ranges::count(seen, "HOLD"), 1);
}

TEST_F(RtcSessionHoldTest, AHoldThatKeepsMeetingCrossingOffersIsGivenUpAndTheCallStaysUp) {
    establishIncoming();  // the caller made the Call-ID: up to 2 s
    SentMessage reinvite = holdCall();
    // The loop runs once more than there are retries: the first offer and each of the
    // kMaxGlareRetries repeats gets a 491. With a limit of 3 that would be four refusals and three
    // waits. The last round breaks off before the wait, since no further INVITE comes.
    for (int attempt = 0; attempt <= RTCSession::kMaxGlareRetries; ++attempt) {
        peer.reply(reinvite, 491);
        EXPECT_EQ(peer.nextSent().method(), "ACK");
        if (attempt == RTCSession::kMaxGlareRetries) {
            break;
        }
        peer.advance(2s);
        reinvite = peer.nextSent();
        ASSERT_EQ(reinvite.method(), "INVITE");
    }
    peer.loop.runPending();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.front().kind, ReofferOutcome::Kind::rejected);
    EXPECT_EQ(session()->state(), RtcSessionState::confirmed);
    EXPECT_FALSE(session()->isOnHold().local);
}

TEST_F(RtcSessionHoldTest, ADialogErrorOnAReofferEndsTheCall) {
    establishOutgoing();
    // 481 says that the peer no longer knows the dialog, so unlike a 488 it ends the whole call.
    // The outcome is failed and not rejected.
    peer.reply(holdCall(), 481);
    EXPECT_EQ(peer.nextSent().method(), "ACK");  // by the transaction
    SentMessage bye = peer.nextSent();
    EXPECT_EQ(bye.method(), "BYE");
    EXPECT_EQ(bye.header("Reason"), "SIP ;cause=500; text=\"Dialog Error\"");
    peer.loop.runPending();
    EXPECT_EQ(endCause(), (ErrorCause{500, "Dialog Error", "Dialog Error"}));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.front().kind, ReofferOutcome::Kind::failed);
}

TEST_F(RtcSessionHoldTest, ThePeersHoldAndResumeAreFollowed) {
    SentMessage invite = establishOutgoing();
    peer.inject(peerOffer(invite, "INVITE", 10, fakeSdp(SdpType::offer, "sendonly")));
    SentMessage ok = nextAfterTrying();
    EXPECT_EQ(ok.status(), 200);
    EXPECT_TRUE(hasLine(ok.parsed->body, "a=sendrecv"));  // the engine's answer, as it made it
    EXPECT_EQ(session()->state(), RtcSessionState::waitingForAck);
    EXPECT_TRUE(session()->isOnHold().remote);
    EXPECT_FALSE(session()->localMediaStream()->audioTracks().front()->enabled());
    peer.inject(peerOffer(invite, "ACK", 10, ""));
    EXPECT_EQ(session()->state(), RtcSessionState::confirmed);

    peer.inject(peerOffer(invite, "INVITE", 11, fakeSdp(SdpType::offer)));
    EXPECT_EQ(nextAfterTrying().status(), 200);
    EXPECT_FALSE(session()->isOnHold().remote);
    EXPECT_EQ(states().back(), "UNHOLD");
    EXPECT_EQ(recorder.reinvites.size(), 2u);
    EXPECT_TRUE(recorder.reinvites.back().hasAudio);
}

struct RemoteOffer {
    const char* name;
    std::string sdp;
    bool hold;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of the case instead of
// the bytes of the struct.
void PrintTo(const RemoteOffer& c, std::ostream* out) {
    *out << c.name;
}

class RemoteOffers : public RtcSessionHoldTest,
                     public ::testing::WithParamInterface<RemoteOffer> {};

TEST_P(RemoteOffers, HoldTheCallOnlyWhenEveryActiveSectionStopsSending) {
    SentMessage invite = establishOutgoing();
    peer.inject(peerOffer(invite, "UPDATE", 10, GetParam().sdp));
    EXPECT_EQ(peer.nextSent().status(), 200);
    EXPECT_EQ(session()->isOnHold().remote, GetParam().hold);
}

// This ends before the first m= line. An attribute put right after it holds for the whole session,
// and a media section without a direction of its own takes it over.
const std::string kHead = "v=0\r\no=- 2 2 IN IP4 192.0.2.7\r\ns=-\r\nt=0 0\r\n";
const std::string kAudio = "m=audio 4000 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 192.0.2.7\r\n";
// Port 0 switches a media section off, so its direction does not count.
const std::string kDeadAudio = "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 192.0.2.7\r\n";
const std::string kVideo = "m=video 4002 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 192.0.2.7\r\n";

// The direction is the peer's: with sendonly and inactive it no longer listens, which is a hold,
// while with recvonly it still does. In the last case the audio section is off and the video alone
// is sendonly, and that is not taken as a hold.
INSTANTIATE_TEST_SUITE_P(
    Directions, RemoteOffers,
    ::testing::Values(RemoteOffer{"audio sendonly", kHead + kAudio + "a=sendonly\r\n", true},
                      RemoteOffer{"audio inactive", kHead + kAudio + "a=inactive\r\n", true},
                      RemoteOffer{"audio recvonly", kHead + kAudio + "a=recvonly\r\n", false},
                      RemoteOffer{"session inactive", kHead + "a=inactive\r\n" + kAudio, true},
                      RemoteOffer{"only a dead audio section and video",
                                  kHead + kDeadAudio + "a=sendonly\r\n" + kVideo + "a=sendonly\r\n",
                                  false}));

TEST_F(RtcSessionHoldTest, AReinviteWithoutOfferIsAnsweredWithOurHeldOfferAndNeedsTheAnswer) {
    SentMessage invite = establishOutgoing();
    answerReoffer(holdCall());
    // Without an offer in the INVITE the offer is ours and goes into the 200, in the held
    // direction. The peer's answer must then come in the ACK; when it has none the call ends with
    // cause 400.
    peer.inject(peerOffer(invite, "INVITE", 10, ""));
    SentMessage ok = nextAfterTrying();
    EXPECT_EQ(ok.status(), 200);
    EXPECT_TRUE(hasLine(ok.parsed->body, "a=sendonly")) << ok.parsed->body;
    peer.inject(peerOffer(invite, "ACK", 10, ""));
    EXPECT_EQ(peer.nextSent().header("Reason"), "SIP ;cause=400; text=\"Bad Request\"");
}

TEST_F(RtcSessionHoldTest, AnUpdateWithoutOfferIsAnsweredAtOnce) {
    SentMessage invite = establishOutgoing();
    PeerRequest update = peerOffer(invite, "UPDATE", 10, "");
    // The uac is the sender of the UPDATE, so the peer takes over the refresh and refresher() is
    // false on this side.
    update.headers.push_back("Session-Expires: 300;refresher=uac");
    peer.inject(update);
    SentMessage ok = peer.nextSent();
    EXPECT_EQ(ok.status(), 200);
    EXPECT_EQ(ok.header("Contact"), peer.ua().contact().toString());
    EXPECT_EQ(ok.header("Session-Expires"), "300;refresher=uac");
    EXPECT_TRUE(ok.parsed->body.empty());
    EXPECT_FALSE(session()->refresher());
}

TEST_F(RtcSessionHoldTest, SdpIsTakenInAnyLetterCaseAndWithParametersAndOtherBodiesGet415) {
    SentMessage invite = establishOutgoing();
    std::int64_t cseq = 10;
    for (const std::string method : {"INVITE", "UPDATE"}) {
        PeerRequest offer = peerOffer(invite, method, cseq, fakeSdp(SdpType::offer));
        offer.headers.back() = "Content-Type: Application/SDP; charset=utf-8";
        // Each request has its own CSeq and branch: 10 for the INVITE and its ACK, 11 for the
        // UPDATE, 12 for the plain text one. Otherwise a request could pass for a repetition of
        // the one before.
        offer.branch += method;
        peer.inject(offer);
        EXPECT_EQ(nextAfterTrying().status(), 200) << method;
        if (method == "INVITE") {
            peer.inject(peerOffer(invite, "ACK", cseq, ""));
        }
        ++cseq;
    }
    PeerRequest other = peerOffer(invite, "UPDATE", cseq, fakeSdp(SdpType::offer));
    other.headers.back() = "Content-Type: text/plain";
    other.branch += "other";
    peer.inject(other);
    const SentMessage refused = nextAfterTrying();
    EXPECT_EQ(refused.status(), 415);
    EXPECT_EQ(refused.header("Accept"), "application/sdp");

    // The answer to our hold, too.
    SentMessage reinvite = holdCall();
    peer.reply(reinvite, 200, {kPeerContact, "Content-Type: application/SDP ; charset=UTF-8"},
               fakeSdp(SdpType::answer, "recvonly"));
    EXPECT_EQ(peer.nextSent().method(), "ACK");
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes.front().ok());
    EXPECT_EQ(session()->state(), RtcSessionState::confirmed);
}

TEST_F(RtcSessionHoldTest, AReinviteTheApplicationRefusesNeverReachesTheEngine) {
    SentMessage invite = establishOutgoing();
    recorder.acceptReinvites = false;
    const std::optional<SessionDescription> agreed = connection()->remoteDescription();
    peer.inject(peerOffer(invite, "INVITE", 10, fakeSdp(SdpType::offer, "sendonly")));
    ASSERT_EQ(recorder.reinvites.size(), 1u);
    EXPECT_EQ(peer.nextSent().status(), 100);
    const auto& reject = recorder.reinvites.front().reject;
    // 299 and 700 lie just outside the range of refusing final codes, 300 to 699. The errors send
    // nothing and leave the decision open, so the 488 after them still works.
    EXPECT_THROW(reject({.status_code = 299}), TypeError);
    EXPECT_THROW(reject({.status_code = 700}), TypeError);
    EXPECT_TRUE(peer.nothingSent());
    EXPECT_TRUE(reject({.status_code = 488,
                        .reason_phrase = "Not Now",
                        .extraHeaders = {"Warning: 399 alice \"busy elsewhere\""}}));
    SentMessage refused = peer.nextSent();
    EXPECT_EQ(refused.firstLine(), "SIP/2.0 488 Not Now");
    EXPECT_EQ(refused.header("Warning"), "399 alice \"busy elsewhere\"");
    EXPECT_TRUE(peer.logged(LogLevel::info, "Rejecting with status code: 488, reason: Not Now"));
    EXPECT_FALSE(reject({}));  // decided already
    EXPECT_TRUE(peer.nothingSent());
    // The refused offer was never applied: the remote description is the one from before, and the
    // sendonly in the offer brings no HOLD.
    EXPECT_EQ(connection()->remoteDescription()->sdp, agreed->sdp);
    EXPECT_EQ(connection()->signalingState(), SignalingState::stable);
    EXPECT_FALSE(session()->isOnHold().remote);
    EXPECT_EQ(states().back(), "CONFIRMED");
}

TEST_F(RtcSessionHoldTest, ARefusalWithoutOptionsIs403AndAnAnsweredReinviteCallsTheDataCallback) {
    SentMessage invite = establishOutgoing();
    int answered = 0;
    session()->data.callback = [&] { ++answered; };
    peer.inject(peerOffer(invite, "INVITE", 10, fakeSdp(SdpType::offer)));
    EXPECT_EQ(nextAfterTrying().status(), 200);
    EXPECT_EQ(answered, 1);
    peer.inject(peerOffer(invite, "ACK", 10, ""));

    recorder.acceptReinvites = false;
    PeerRequest second = peerOffer(invite, "INVITE", 11, fakeSdp(SdpType::offer));
    peer.inject(second);
    ASSERT_EQ(recorder.reinvites.size(), 2u);
    EXPECT_TRUE(recorder.reinvites.back().reject({}));
    EXPECT_EQ(nextAfterTrying().firstLine(), "SIP/2.0 403 Forbidden");
    EXPECT_EQ(answered, 1);
}

TEST_F(RtcSessionHoldTest, AFailedAnswerLeavesTheSessionReadyForItsNextOffer) {
    SentMessage invite = establishOutgoing();
    // The answer to the UPDATE fails in the engine and the peer gets a 500. The session must then
    // be ready again, or the hold below could not go out.
    connection()->failNext(FakeMediaOperation::createAnswer, "no codecs");
    peer.inject(peerOffer(invite, "UPDATE", 10, fakeSdp(SdpType::offer)));
    EXPECT_EQ(peer.nextSent().status(), 500);
    EXPECT_TRUE(session()->rtcReady());
    holdCall();
}

}  // namespace
}  // namespace ortane::testing
