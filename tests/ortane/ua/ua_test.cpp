/*
 * Drives a user agent as a SIP peer would: a test injects requests, reads the first lines of what
 * was sent back and moves the clock by hand. Settings are changed before the connection is made,
 * and earlier messages are taken away before answers are read. A table covers requests that find
 * no call or subscription, while the dispatch tests begin with a call already set up and check
 * what later requests do to it. Stopping, reconnecting and changes at runtime follow.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "ortane/event_manager/events.h"
#include "ortane/transport/sip_ua_websocket.h"
#include "ortane/ua/applicants.h"
#include "ortane/ua/ua_subscriber.h"
#include "tests/ortane/support/fake_call_session.h"
#include "tests/ortane/support/ua_fixture.h"

namespace ortane::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

Strings firstLines(const std::vector<SentMessage>& messages) {
    Strings lines;
    for (const SentMessage& message : messages) {
        lines.push_back(message.firstLine());
    }
    return lines;
}

class UaTest : public ::testing::Test {
protected:
    // With registration on, a REGISTER would be among the sent messages, where nextSent could
    // return it in place of an answer. The registration test turns it back on before it connects.
    UaTest() { peer.settings.register_ = false; }

    // What the user agent answered to `request`, as first lines.
    Strings answersTo(const PeerRequest& request) {
        // Empties the record first, so the result holds just what this request caused. The clock
        // does not move, so messages waiting for a timer are not in it.
        peer.takeSent();
        peer.inject(request);
        return firstLines(peer.takeSent());
    }

    UaFixture peer;
};

struct AnswerCase {
    const char* name;
    PeerRequest request;
    Strings answers;
    // Answered without a server transaction.
    bool stateless = false;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

// The rest keeps PeerRequest's values, among them call id peer-call-1, tag bob-tag and branch
// z9hG4bKpeer1. Two requests made here share these ids, so a test that needs a separate call or
// transaction must set its own.
PeerRequest request(std::string method) {
    PeerRequest r;
    r.method = std::move(method);
    return r;
}
PeerRequest inDialog(std::string method) {
    PeerRequest r = request(std::move(method));
    // A To tag marks a request as part of a dialog, and no dialog here has the tag nobody, so the
    // lookup must fail.
    r.to += ";tag=nobody";
    return r;
}
PeerRequest to(std::string ruri, std::string method = "OPTIONS") {
    PeerRequest r = request(std::move(method));
    r.ruri = std::move(ruri);
    return r;
}
PeerRequest branchless(PeerRequest r) {
    r.branch.clear();
    return r;
}
PeerRequest replacing(std::string replaces) {
    PeerRequest r = request("INVITE");
    r.headers.push_back("Replaces: " + replaces);
    r.headers.push_back("Contact: <sip:bob@peer.invalid>");
    return r;
}

// For INFO and REFER the To tag decides the refusal: 405 without one, 481 with one. The request
// URI is checked before a transaction is made, so 404 and 416 are stateless even with a branch.
// Without a branch OPTIONS and BYE keep their answers, while INVITE and MESSAGE get 400. An empty
// list means that the request must stay unanswered.
const AnswerCase kAnswerCases[] = {
    {"options", request("OPTIONS"), {"SIP/2.0 200 OK"}},
    {"message while the facade listens", request("MESSAGE"), {"SIP/2.0 200 OK"}},
    {"subscribe", request("SUBSCRIBE"), {"SIP/2.0 405 Method Not Allowed"}},
    {"subscribe in a dialog", inDialog("SUBSCRIBE"), {"SIP/2.0 405 Method Not Allowed"}},
    {"notify outside a dialog", request("NOTIFY"), {"SIP/2.0 200 OK"}},
    {"notify of no subscription", inDialog("NOTIFY"), {"SIP/2.0 481 Subscription does not exist"}},
    {"bye outside a dialog", request("BYE"), {"SIP/2.0 481 Call/Transaction Does Not Exist"}},
    {"info outside a dialog", request("INFO"), {"SIP/2.0 405 Method Not Allowed"}},
    {"refer outside a dialog", request("REFER"), {"SIP/2.0 405 Method Not Allowed"}},
    {"update outside a dialog", request("UPDATE"), {"SIP/2.0 405 Method Not Allowed"}},
    {"info of no dialog", inDialog("INFO"), {"SIP/2.0 481 Call/Transaction Does Not Exist"}},
    {"refer of no dialog", inDialog("REFER"), {"SIP/2.0 481 Call/Transaction Does Not Exist"}},
    {"ack of no dialog", inDialog("ACK"), {}},
    {"invite without call sessions",
     request("INVITE"),
     {"SIP/2.0 100 Trying", "SIP/2.0 480 Temporarily Unavailable"}},
    {"invite replacing no dialog",
     replacing("other-call;to-tag=a;from-tag=b"),
     {"SIP/2.0 100 Trying", "SIP/2.0 481 Call/Transaction Does Not Exist"}},
    {"another user", to("sip:carol@example.com"), {"SIP/2.0 404 Not Found"}, true},
    {"no user", to("sip:example.com"), {"SIP/2.0 404 Not Found"}, true},
    {"ack to another user", to("sip:carol@example.com", "ACK"), {}, true},
    {"sips", to("sips:alice@example.com"), {"SIP/2.0 416 Unsupported URI Scheme"}, true},
    // Without a Via branch no transaction can be made: the answers come without one.
    {"options without a branch", branchless(request("OPTIONS")), {"SIP/2.0 200 OK"}, true},
    {"subscribe without a branch",
     branchless(request("SUBSCRIBE")),
     {"SIP/2.0 405 Method Not Allowed"},
     true},
    {"bye without a branch",
     branchless(request("BYE")),
     {"SIP/2.0 481 Call/Transaction Does Not Exist"},
     true},
    {"cancel without a branch",
     branchless(request("CANCEL")),
     {"SIP/2.0 481 Call/Transaction Does Not Exist"},
     true},
    {"info of no dialog without a branch",
     branchless(inDialog("INFO")),
     {"SIP/2.0 481 Call/Transaction Does Not Exist"},
     true},
    {"refer without a branch",
     branchless(request("REFER")),
     {"SIP/2.0 405 Method Not Allowed"},
     true},
    {"invite without a branch", branchless(request("INVITE")), {"SIP/2.0 400 Bad Request"}, true},
    {"message without a branch while the facade listens",
     branchless(request("MESSAGE")),
     {"SIP/2.0 400 Bad Request"},
     true},
    {"ack without a branch", branchless(request("ACK")), {}, true},
    {"another user without a branch",
     branchless(to("sip:carol@example.com")),
     {"SIP/2.0 404 Not Found"},
     true},
};

class UaAnswers : public UaTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UaAnswers, AnswersWhatNobodyElseTakes) {
    const AnswerCase& c = GetParam();
    peer.connect();
    int transactions = 0;
    peer.ua().on<EventNewTransaction>([&](const EventNewTransaction&) { ++transactions; });

    EXPECT_EQ(answersTo(c.request), c.answers);
    // The flag is checked in one direction: a case that leaves it false claims nothing about
    // transactions.
    if (c.stateless) {
        EXPECT_EQ(transactions, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, UaAnswers, ::testing::ValuesIn(kAnswerCases));

TEST_F(UaTest, MessageIsRefusedWhileNobodyListens) {
    // A user agent without the facade: nobody listens for EventNewMessage.
    auto socket =
        std::make_shared<SIPUAWebSocket>("wss://sip.example.com", WebSocketSettings{}, peer.loop,
                                         peer.webSockets, peer.helper.logger());
    // This user agent is built from the fixture's loop and web sockets, so open, inject and
    // takeSent reach it although peer.connect was not called. That call would bring in the facade,
    // which listens for messages.
    Settings settings(peer.random);
    settings.sockets = {socket};
    fillSettings(peer.settings, settings);
    UA ua(settings, UaServices{peer.loop, peer.random, peer.helper.logger()});
    ua.start();
    peer.open();

    EXPECT_EQ(answersTo(request("MESSAGE")), Strings{"SIP/2.0 405 Method Not Allowed"});
}

TEST_F(UaTest, AnOptionsListenerMayAnswerItself) {
    peer.connect();
    int offered = 0;
    peer.ua().on<EventNewOptions>([&](const EventNewOptions& event) {
        ++offered;
        event.message->reply(486);
    });
    EXPECT_EQ(answersTo(request("OPTIONS")), Strings{"SIP/2.0 486 Busy Here"});
    EXPECT_EQ(offered, 1);
}

TEST_F(UaTest, NotifyOutsideADialogReachesTheListeners) {
    peer.connect();
    std::vector<std::string> notified;
    peer.ua().on<EventSipEvent>([&](const EventSipEvent& event) {
        notified.push_back(event.request->call_id.value_or(""));
    });
    answersTo(request("NOTIFY"));
    EXPECT_EQ(notified, Strings{"peer-call-1"});
}

TEST_F(UaTest, DropsRequestsThatFailTheSanityCheckAndAnswersThoseWithoutBranch) {
    peer.connect();
    PeerRequest looped = request("OPTIONS");
    // A call id that starts with the user agent's own prefix marks a request it sent itself and
    // got back, hence the 482.
    looped.callId = peer.ua().callIdPrefix() + "looped";
    EXPECT_EQ(answersTo(looped), Strings{"SIP/2.0 482 Loop Detected"});
    EXPECT_TRUE(peer.logged(LogLevel::warning, "did not pass sanity test"));

    PeerRequest branchless = request("OPTIONS");
    std::string text = branchless.text();
    // Cuts exactly the 20 characters of the branch parameter: 8 for ;branch= and 12 for
    // z9hG4bKpeer1. If the text does not contain it, find returns npos and replace throws
    // std::out_of_range.
    text.replace(text.find(";branch=z9hG4bKpeer1"), 20, "");
    peer.inject(text);
    const SentMessage answer = peer.nextSent();
    EXPECT_EQ(answer.firstLine(), "SIP/2.0 200 OK");
    EXPECT_EQ(answer.header("Via"), "SIP/2.0/WSS peer.invalid");
}

class UaDispatchTest : public UaTest {
protected:
    UaDispatchTest() {
        // The factory goes in before the INVITE, which would get 480 without call sessions. The
        // takeSent at the end drops the answers to that INVITE, so tests see just what follows it.
        peer.helper.setCallSessionFactory(sessions);
        peer.connect();
        peer.inject(invite());
        peer.takeSent();
    }

    static PeerRequest invite() {
        PeerRequest r = request("INVITE");
        r.headers.push_back("Contact: <sip:bob@peer.invalid;transport=ws>");
        return r;
    }
    static PeerRequest inCall(std::string method, std::int64_t cseq = 2) {
        PeerRequest r = request(std::move(method));
        // alice-tag is the user agent's own tag in the call, so the request finds the dialog. The
        // branch is built from method and number, z9hG4bKpeer-BYE2 for a BYE, to keep it apart
        // from the INVITE's transaction.
        r.to += ";tag=alice-tag";
        r.cseq = cseq;
        r.branch = "z9hG4bKpeer-" + r.method + std::to_string(cseq);
        return r;
    }
    FakeCallSession& session() { return *sessions->sessions.front(); }

    // Initialized before the constructor's body runs, though declared below it, so the helper is
    // handed a factory and not a null pointer.
    std::shared_ptr<FakeCallSessionFactory> sessions = std::make_shared<FakeCallSessionFactory>();
};

TEST_F(UaDispatchTest, AnIncomingInviteMakesASessionThatTheFacadeAnnounces) {
    ASSERT_EQ(sessions->sessions.size(), 1u);
    // The id joins the call id and the peer's tag: peer-call-1 and bob-tag.
    EXPECT_EQ(session().id(), "peer-call-1bob-tag");
    EXPECT_EQ(peer.ua().findSession("peer-call-1bob-tag").get(), &session());
    EXPECT_EQ(peer.listener.events.back(), "call peer-call-1bob-tag CALL_INITIATION");
    EXPECT_EQ(peer.ua().dialogCount(), 1u);
}

TEST_F(UaDispatchTest, CancelAndInDialogRequestsReachTheSession) {
    // Has the same call id and branch as the INVITE, which is how SIP matches a CANCEL to the
    // request it cancels. The BYE has a branch of its own and is matched by its dialog.
    PeerRequest cancel = request("CANCEL");
    EXPECT_EQ(answersTo(cancel), Strings{"SIP/2.0 200 OK"});
    peer.inject(inCall("BYE"));

    EXPECT_EQ(session().receivedMethods(), (Strings{"CANCEL", "BYE"}));
}

TEST_F(UaDispatchTest, AnInviteReplacingTheCallIsANewCallThatEndsTheOldOneOnceConfirmed) {
    int replacements = 0;
    session().eventManager().on<EventReplaces>([&](const EventReplaces&) { ++replacements; });
    // The tags are given from the user agent's side: to-tag is its own, from-tag the peer's. The
    // new call id and branch make this a separate call and transaction.
    PeerRequest replacement = replacing("peer-call-1;to-tag=alice-tag;from-tag=bob-tag");
    replacement.callId = "peer-call-2";
    replacement.branch = "z9hG4bKpeer2";
    peer.inject(replacement);

    ASSERT_EQ(sessions->sessions.size(), 2u);
    FakeCallSession& newcomer = *sessions->sessions.back();
    EXPECT_EQ(newcomer.id(), "peer-call-2bob-tag");
    EXPECT_TRUE(session().received.empty());
    EXPECT_EQ(replacements, 1);
    // The old call must survive until the new one is confirmed, which the event emitted by hand
    // below brings about.
    EXPECT_EQ(session().terminations, 0);
    newcomer.eventManager().emit(EventCallConfirmed(nullptr, newcomer.id()));
    EXPECT_EQ(session().terminations, 1);
}

TEST_F(UaDispatchTest, AnInviteReplacingNoLiveConfirmedCallIsRefused) {
    struct Refusal {
        std::string replaces;
        std::string answer;
    };
    // The first two find no dialog, one for a missing tag and one for a wrong tag. The third finds
    // it, but early-only permits a replacement only before the call is answered, so a confirmed
    // call gives 486.
    const Refusal refusals[] = {
        // A Replaces header without both tags names no dialog.
        {"peer-call-1;from-tag=bob-tag", "SIP/2.0 481 Call/Transaction Does Not Exist"},
        {"peer-call-1;to-tag=alice-tag;from-tag=carol-tag",
         "SIP/2.0 481 Call/Transaction Does Not Exist"},
        {"peer-call-1;to-tag=alice-tag;from-tag=bob-tag;early-only", "SIP/2.0 486 Busy Here"},
    };
    // Each request needs its own call id and branch to count as new. The number goes up after both
    // have used it, so the first round has 3 in each.
    int next = 3;
    for (const Refusal& refusal : refusals) {
        PeerRequest request = replacing(refusal.replaces);
        request.callId = "peer-call-" + std::to_string(next);
        request.branch = "z9hG4bKpeer" + std::to_string(next++);
        EXPECT_EQ(answersTo(request), (Strings{"SIP/2.0 100 Trying", refusal.answer}))
            << refusal.replaces;
    }

    session().ended = true;
    PeerRequest late = replacing("peer-call-1;to-tag=alice-tag;from-tag=bob-tag");
    late.callId = "peer-call-9";
    late.branch = "z9hG4bKpeer9";
    EXPECT_EQ(answersTo(late), (Strings{"SIP/2.0 100 Trying", "SIP/2.0 603 Decline"}));
    EXPECT_EQ(sessions->sessions.size(), 1u);
}

TEST_F(UaDispatchTest, ANotifyWithoutDialogGoesToTheSubscriptionOfItsCallId) {
    class Subscriber final : public UaSubscriber {
    public:
        explicit Subscriber(Logger& logger) : events(logger) {}
        const std::string& id() const override { return id_; }
        EventManager& eventManager() override { return events; }
        void subscribe() override {}
        void terminate() override { ++terminations; }
        void receiveNotify(const std::shared_ptr<IncomingRequest>&) override { ++notifies; }
        EventManager events;
        std::string id_ = "subscription-call";
        int notifies = 0;
        int terminations = 0;
    };
    auto subscriber = std::make_shared<Subscriber>(peer.ua().logger());
    peer.ua().newSubscriber(subscriber);
    PeerRequest notify = inDialog("NOTIFY");
    // The tag nobody matches no dialog, so the call id decides, and it equals the subscriber's id.
    // The table shows the same kind of request getting 481 when there is no subscription.
    notify.callId = "subscription-call";
    peer.inject(notify);
    EXPECT_EQ(subscriber->notifies, 1);

    peer.helper.stop();
    EXPECT_EQ(subscriber->terminations, 1);
}

TEST_F(UaDispatchTest, StopEndsTheCallAndClosesTheTransportTwoSecondsLater) {
    peer.helper.stop();
    EXPECT_EQ(session().terminations, 1);
    EXPECT_FALSE(peer.connection().closedByClient);

    // Requests are dropped while the transport stays open for the call's last messages.
    EXPECT_TRUE(answersTo(request("OPTIONS")).empty());
    // The steps of 1999 ms and 1 ms check both sides of the limit: still open just before it,
    // closed at 2000 ms.
    peer.advance(1999ms);
    EXPECT_FALSE(peer.connection().closedByClient);
    peer.advance(1ms);
    EXPECT_TRUE(peer.connection().closedByClient);
    EXPECT_TRUE(peer.logged(LogLevel::info, "Closing connection"));
}

TEST_F(UaTest, StopWithNothingPendingClosesAtOnceAndOnlyOnce) {
    peer.connect();
    peer.helper.stop();
    EXPECT_TRUE(peer.connection().closedByClient);
    EXPECT_EQ(peer.listener.events.back(), "transport DISCONNECTED");
    EXPECT_FALSE(peer.helper.connected());

    peer.helper.stop();
    EXPECT_TRUE(peer.logged(LogLevel::debug, "UA already closed"));
}

TEST_F(UaTest, RegistersAgainAfterEveryReconnectionUntilUnregistered) {
    peer.settings.register_ = true;
    peer.connectAndRegister();
    peer.listener.events.clear();

    peer.dropConnection();
    EXPECT_EQ(peer.listener.events,
              (Strings{"transport DISCONNECTED", "registration UNREGISTERED 0 unregistered"}));
    peer.advance(30s);
    peer.open();
    SentMessage again = peer.nextSent();
    EXPECT_EQ(again.method(), "REGISTER");
    peer.reply(again, 200, {UaFixture::contactOf(again)});
    EXPECT_EQ(peer.listener.events.back(), "registration REGISTERED 200 registered");

    // Empty until the callback runs, so the comparison below also fails if the callback was not
    // called.
    std::optional<UnregisterOutcome> outcome;
    peer.helper.unregister([&](UnregisterOutcome o) { outcome = o; });
    peer.reply(peer.nextSent(), 200);
    EXPECT_EQ(outcome, UnregisterOutcome::removed);

    peer.dropConnection();
    peer.advance(30s);
    peer.open();
    EXPECT_TRUE(peer.nothingSent());
    EXPECT_TRUE(peer.helper.connected());
}

TEST_F(UaTest, SetChangesTheRuntimeCredentials) {
    peer.connect();
    UA& ua = peer.ua();
    EXPECT_TRUE(ua.set("ha1", "0123456789abcdef0123456789abcdef"));
    // ha1 takes the password's place, so the password is gone from the configuration, and the new
    // hash joins the known secrets.
    EXPECT_FALSE(ua.configuration().password);
    EXPECT_TRUE(peer.secrets.has("0123456789abcdef0123456789abcdef"));
    EXPECT_TRUE(ua.set("uri", "sip:alice2@example.com"));
    EXPECT_EQ(ua.uri().toString(), "sip:alice2@example.com");
    // set returns false for a value it cannot read, as here, and for a name that may not change at
    // runtime, such as via_host, which is also logged as an error.
    EXPECT_FALSE(ua.set("uri", "not a uri"));
    EXPECT_FALSE(ua.set("via_host", "x.invalid"));
    EXPECT_TRUE(
        peer.logged(LogLevel::error, "set() | cannot set \"via_host\" parameter in runtime"));
}

}  // namespace
}  // namespace ortane::testing
