// Session timers: who refreshes, how often, and the end of a call whose refresh does not come.
#include <gtest/gtest.h>

#include "tests/ortane/support/rtc_session_fixture.h"

namespace ortane::testing {
namespace {

using namespace std::chrono_literals;

class RtcSessionTimersTest : public RtcSessionTest {
protected:
    // An outgoing call whose 200 carries these extra header lines.
    SentMessage establishWith(std::vector<std::string> headers) {
        // Takes the INVITE and the ACK out of the queue, so the tests see only what the timers
        // send.
        SentMessage invite = placeCall();
        acceptCall(invite, std::move(headers));
        EXPECT_EQ(peer.nextSent().method(), "ACK");
        return invite;
    }
    // What the call sent since the last look; the registration's refreshes are left out.
    std::vector<SentMessage> callTraffic() {
        std::vector<SentMessage> sent = peer.takeSent();
        std::erase_if(sent, [](const SentMessage& m) { return m.method() == "REGISTER"; });
        return sent;
    }
    // Advances to `from` (nothing may be sent before) and on to `to`; gives what was sent.
    std::vector<SentMessage> sentBetween(std::chrono::milliseconds from,
                                         std::chrono::milliseconds to) {
        peer.advance(from - elapsed_);
        EXPECT_TRUE(callTraffic().empty()) << "something was sent before " << from.count() << " ms";
        peer.advance(to - from);
        elapsed_ = to;
        return callTraffic();
    }

private:
    std::chrono::milliseconds elapsed_{0};
};

TEST_F(RtcSessionTimersTest, APeerWithoutSessionTimersIsRefreshedByUpdateEveryHalfInterval) {
    establishWith({});
    EXPECT_TRUE(session()->refresher());
    // The default interval is 120 s, so half of it is 60 s. The one-millisecond window pins the
    // refresh to that moment.
    auto sent = sentBetween(59999ms, 60000ms);
    ASSERT_EQ(sent.size(), 1u);
    const SentMessage& update = sent.front();
    EXPECT_EQ(update.method(), "UPDATE");
    // The refresh carries no SDP, so it extends the session without opening an offer exchange.
    EXPECT_TRUE(update.parsed->body.empty());
    EXPECT_FALSE(update.header("Content-Type"));
    // The roles belong to the request: whoever sends the UPDATE is its uac, so this names our
    // side.
    EXPECT_EQ(update.header("Session-Expires"), "120;refresher=uac");
    EXPECT_EQ(update.header("Contact"), peer.ua().contact().toString());

    // A refused refresh ends nothing; the next one follows all the same.
    peer.reply(update, 405);
    EXPECT_EQ(session()->state(), RtcSessionState::confirmed);
    sent = sentBetween(119999ms, 120000ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().method(), "UPDATE");
}

TEST_F(RtcSessionTimersTest, ThePeerAsRefresherMustRefreshWithinElevenTenthsOfTheInterval) {
    establishWith({"Session-Expires: 1800;refresher=uas"});
    EXPECT_FALSE(session()->refresher());
    // 1800 s times 11/10 is 1980 s. The peer sends no refresh, so the BYE leaves exactly then.
    auto sent = sentBetween(1979999ms, 1980000ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().method(), "BYE");
    EXPECT_EQ(sent.front().header("Reason"), "SIP ;cause=408; text=\"Session Timer Expired\"");
    peer.loop.runPending();
    EXPECT_EQ(recorder.last(CallStateEnum::ENDED).originator, Originator::local);
    EXPECT_EQ(endCause(), (ErrorCause{408, "Request Timeout", "Session Timer Expired"}));
}

TEST_F(RtcSessionTimersTest, AnIntervalBelowSixtySecondsIsOverruled) {
    establishWith({"Session-Expires: 30;refresher=uas"});
    // Not only the 30 s are dropped but also the peer's choice of refresher: this side refreshes,
    // on its own 120 s.
    EXPECT_TRUE(session()->refresher());
    EXPECT_EQ(session()->sessionTimers().currentExpires, 120);
    auto sent = sentBetween(59999ms, 60000ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().method(), "UPDATE");
}

TEST_F(RtcSessionTimersTest, TheCallersIntervalAndRefresherAreTakenAndItsRefreshRestartsTheWait) {
    PeerRequest invite = incomingInvite();
    invite.headers.push_back("Session-Expires: 90;refresher=uac");
    ring(invite);
    SentMessage ok = answer();
    EXPECT_EQ(ok.header("Session-Expires"), "90;refresher=uac");
    peer.inject(ackFor(invite, ok));
    EXPECT_FALSE(session()->refresher());

    // Without a refresh the call would end at 90 × 11/10 = 99 s. The one at 80 s starts the wait
    // again, so 98 s more pass quietly and the 99th brings the BYE.
    peer.advance(80s);
    PeerRequest refresh = inDialog(invite, ok, "UPDATE", 2);
    refresh.headers.push_back("Session-Expires: 90;refresher=uac");
    peer.inject(refresh);
    EXPECT_EQ(peer.nextSent().header("Session-Expires"), "90;refresher=uac");
    peer.advance(98s);
    EXPECT_TRUE(peer.nothingSent());
    peer.advance(1s);
    EXPECT_EQ(peer.nextSent().method(), "BYE");
}

TEST_F(RtcSessionTimersTest, ACallerWithoutSessionTimersIsRefreshedByThisSide) {
    establishIncoming();
    EXPECT_TRUE(session()->refresher());
    auto sent = sentBetween(59999ms, 60000ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().method(), "UPDATE");
    // This side was called, yet it is uac here because it sends the UPDATE; its role in the INVITE
    // does not matter.
    EXPECT_EQ(sent.front().header("Session-Expires"), "120;refresher=uac");
}

TEST_F(RtcSessionTimersTest, AnEndedCallNeitherRefreshesNorExpires) {
    establishWith({});
    call()->hangup();
    EXPECT_EQ(peer.nextSent().method(), "BYE");
    // Long enough for many refreshes and for the expiry too. callTraffic() is used because the
    // registration goes on refreshing after the call.
    peer.advance(3000s);
    EXPECT_TRUE(callTraffic().empty());
}

}  // namespace
}  // namespace ortane::testing
