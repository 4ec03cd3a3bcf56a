/*
 * Follows a dialog-event subscription from its first SUBSCRIBE through refreshes and NOTIFYs to
 * the ways it can end. A test subscribes, lets the scripted notifier answer or send NOTIFYs, moves
 * time on with peer.advance(), and compares what was sent and the order of `events`. The NOTIFYs
 * take their Call-ID and tag from `initial`, so a test has to subscribe before it can build one.
 * Tests in which the subscription ends mostly finish with expectGoneFromTheUserAgent(), which
 * looks for dialogs and timers left behind.
 */
#include "ortane/subscription/subscriber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>

#include "ortane/event_manager/events.h"
#include "tests/ortane/support/ua_fixture.h"

namespace ortane::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

const char* const kNotifierContact = "Contact: <sip:1002@notifier.invalid>";
const char* const kInDialogUri = "SUBSCRIBE sip:1002@notifier.invalid SIP/2.0";

// An RFC 4235 document with one dialog of extension 1002 in `state`.
std::string dialogInfo(int version, const std::string& state) {
    // The version and the state make the documents of a test differ, so one that is lost, repeated
    // or out of order shows when the bodies are compared.
    return "<?xml version=\"1.0\"?>\r\n"
           "<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"" +
           std::to_string(version) +
           "\" state=\"full\" entity=\"sip:1002@example.com\">\r\n"
           "  <dialog id=\"d1\" call-id=\"c1\" direction=\"recipient\"><state>" +
           state + "</state></dialog>\r\n</dialog-info>\r\n";
}

// A test name made of the case's name, every character other than a letter or digit as "_".
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    // GoogleTest allows only letters, digits and underscores here: "half of 900" becomes
    // "half_of_900". Two names in one suite that differ only in other characters would end up the
    // same, which it rejects.
    std::string name = info.param.name;
    std::ranges::replace_if(
        name, [](unsigned char c) { return std::isalnum(c) == 0; }, '_');
    return name;
}

Strings firstLines(const std::vector<SentMessage>& messages) {
    Strings lines;
    for (const SentMessage& message : messages) {
        lines.push_back(message.firstLine());
    }
    return lines;
}

// A user agent on the scripted peer that makes dialog-event subscriptions; the peer plays the
// notifier for extension 1002.
class SubscriberTest : public ::testing::Test {
protected:
    // With registration off no REGISTER goes out, so the first message a test takes from the peer
    // is its SUBSCRIBE.
    SubscriberTest() {
        peer.settings.register_ = false;
        peer.helper.setSubscriberFactory(std::make_shared<DialogEventSubscriberFactory>());
        peer.connect();
    }

    // A subscription to extension 1002 whose events land in `events`; nothing sent yet.
    std::shared_ptr<Subscriber> watch() {
        // The cast gives null if the factory made anything but a Subscriber, and the next line
        // would then dereference it. The listeners are added before anything is sent, so no event
        // is missed.
        auto made = std::dynamic_pointer_cast<Subscriber>(peer.helper.subscribe("1002"));
        made->on<EventAccepted>([this](const EventAccepted&) { events.push_back("accepted"); });
        made->on<EventPending>([this](const EventPending&) { events.push_back("pending"); });
        made->on<EventActive>([this](const EventActive&) { events.push_back("active"); });
        made->on<EventNotify>([this](const EventNotify& event) {
            events.push_back("notify");
            // Grows together with the "notify" entries, so the two lists can be matched by
            // position.
            bodies.push_back(event.request->body);
        });
        made->on<EventTerminated>([this](const EventTerminated& event) {
            // A missing reason is written as "-": "terminated -" stands for an end without one,
            // "terminated timeout" for one the notifier explained.
            events.push_back("terminated " + event.reason.value_or("-"));
        });
        return made;
    }

    // Sends the initial SUBSCRIBE and keeps it in `initial`.
    void subscribe() {
        subscriber = watch();
        subscriber->subscribe();
        initial = peer.nextSent();
    }
    // Subscribes and answers 202 with these headers: the subscription's dialog exists.
    void subscribeAndAccept(Strings headers = {"Expires: 600"}) {
        subscribe();
        // The Contact is always present, as it gives the dialog the address its later requests go
        // to. Passing an empty list therefore leaves out the Expires and nothing else.
        headers.insert(headers.begin(), kNotifierContact);
        peer.reply(initial, 202, headers);
    }

    // A NOTIFY of the notifier inside the subscription's dialog.
    PeerRequest notify(const std::string& state, const std::string& body = {}) {
        PeerRequest request;
        request.method = "NOTIFY";
        // "peer-tag" is also the tag in the peer's answers, so these requests fit the dialog a 2xx
        // makes. The To tag is the one we chose in the first SUBSCRIBE, which lets a NOTIFY be
        // built before any answer.
        request.from = "<sip:1002@example.com>;tag=peer-tag";
        request.to = "<sip:alice@example.com>;tag=" + initial.request().from_tag.value_or("");
        request.callId = initial.request().call_id.value_or("");
        request.cseq = ++notifyCSeq_;
        // Each NOTIFY needs a new branch, or it would be taken for a repeat of the one before and
        // not be processed again.
        request.branch = "z9hG4bKnotify" + std::to_string(notifyCSeq_);
        request.headers = {"Event: dialog", "Subscription-State: " + state, kNotifierContact};
        if (!body.empty()) {
            request.headers.push_back("Content-Type: application/dialog-info+xml");
        }
        request.body = body;
        return request;
    }
    // What the user agent answered to `request`, as first lines.
    Strings answersTo(const PeerRequest& request) {
        // Throws away whatever was sent earlier, so that only the reaction to `request` is
        // returned. A test that wants to look at an earlier message has to take it first.
        peer.takeSent();
        peer.inject(request);
        return firstLines(peer.takeSent());
    }
    // The subscription is over and no registry of the user agent holds it any more.
    void expectGoneFromTheUserAgent() {
        EXPECT_EQ(subscriber->state(), SubscriberState::terminated);
        EXPECT_EQ(peer.ua().dialogCount(), 0U);
        // The tags and the Call-ID are still right, so the 481 shows that the subscription itself
        // has been forgotten.
        EXPECT_EQ(answersTo(notify("active")), Strings{"SIP/2.0 481 Subscription does not exist"});
        // 1000 s is longer than the longest refresh time in these tests, 450 s for an expiry of
        // 900, so a timer left running would send something here.
        peer.advance(1000s);
        EXPECT_TRUE(peer.nothingSent());
    }

    UaFixture peer;
    std::shared_ptr<Subscriber> subscriber;
    // The first SUBSCRIBE, from which notify() takes the Call-ID and our tag.
    SentMessage initial;
    Strings events;
    Strings bodies;

private:
    // The notifier counts its own requests, apart from the CSeq of our SUBSCRIBEs; the first
    // NOTIFY carries 1.
    std::int64_t notifyCSeq_ = 0;
};

TEST_F(SubscriberTest, SubscribesOutsideAnyDialogAndMakesTheDialogFromThe2xx) {
    subscribe();
    EXPECT_EQ(initial.firstLine(), "SUBSCRIBE sip:1002@example.com SIP/2.0");
    EXPECT_EQ(initial.header("Event"), "dialog");
    EXPECT_EQ(initial.header("Expires"), "900");
    EXPECT_EQ(initial.header("Contact"), peer.ua().contact().toString());
    // No To tag means the request belongs to no dialog yet. The peer's tag comes with the 2xx.
    EXPECT_FALSE(initial.request().to_tag);
    // The state already waits for a NOTIFY before any answer is in, and no event is raised for
    // that.
    EXPECT_EQ(subscriber->state(), SubscriberState::notifyWait);
    EXPECT_TRUE(events.empty());

    peer.reply(initial, 202, {kNotifierContact, "Expires: 600"});
    EXPECT_EQ(events, Strings{"accepted"});
    EXPECT_EQ(peer.ua().dialogCount(), 1U);
    EXPECT_TRUE(peer.nothingSent());
}

TEST_F(SubscriberTest, ARefreshGoesOnceInsideTheDialogAndItsAnswerSchedulesTheNext) {
    subscribeAndAccept({"Expires: 600"});
    // The refresh is due at half of the granted 600 s, which is 300 s. Stopping 1 ms short and
    // then taking that step shows it comes neither early nor late.
    peer.advance(299999ms);
    EXPECT_TRUE(peer.nothingSent());
    peer.advance(1ms);

    SentMessage refresh = peer.nextSent();
    EXPECT_EQ(refresh.firstLine(), kInDialogUri);
    EXPECT_EQ(refresh.request().to_tag, "peer-tag");
    EXPECT_EQ(refresh.request().from_tag, initial.request().from_tag);
    EXPECT_EQ(refresh.request().call_id, initial.request().call_id);
    // Requests in the dialog go on counting from the first SUBSCRIBE. A gap here would mean that
    // another request was sent in between.
    EXPECT_EQ(refresh.cseq(), initial.cseq() + 1);
    // A refresh asks for 900 s again, not for the 600 s the notifier granted last time.
    EXPECT_EQ(refresh.header("Expires"), "900");
    EXPECT_TRUE(peer.nothingSent()) << "no second copy outside the dialog";

    peer.reply(refresh, 200, {"Expires: 600"});
    // The next refresh counts from this answer, again at half of 600 s. Without an answer nothing
    // new would be scheduled.
    peer.advance(299999ms);
    EXPECT_TRUE(peer.nothingSent());
    peer.advance(1ms);
    SentMessage next = peer.nextSent();
    EXPECT_EQ(next.firstLine(), kInDialogUri);
    EXPECT_EQ(next.cseq(), initial.cseq() + 2);
    EXPECT_EQ(subscriber->state(), SubscriberState::notifyWait) << "a 2xx changes no state";
}

struct RefreshCase {
    const char* name;
    Strings headers;  // of the 202
    // Counted from the 202; nullopt when no refresh may come at all.
    std::optional<std::chrono::milliseconds> refreshAfter;
};

void PrintTo(const RefreshCase& c, std::ostream* out) {
    *out << c.name;
}

class RefreshTiming : public SubscriberTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshTiming, FollowsTheGrantedExpiry) {
    subscribeAndAccept(GetParam().headers);
    if (!GetParam().refreshAfter) {
        // 900 s is the longest expiry in the cases and is refreshed after 450 s, so 1000 s of
        // silence means nothing was scheduled.
        peer.advance(1000s);
        EXPECT_TRUE(peer.nothingSent());
        return;
    }
    peer.advance(*GetParam().refreshAfter - 1ms);
    EXPECT_TRUE(peer.nothingSent());
    peer.advance(1ms);
    EXPECT_EQ(firstLines(peer.takeSent()), Strings{kInDialogUri});
}

// The delay is half the expiry in whole seconds, with a floor of 5 s: 900 gives 450 s, 61 gives 30
// s, while 1 and 4 would give 0 and 2 s and are raised to 5. A missing Expires falls back to 900,
// but one that is 0 or not a number means no refresh, not the fallback.
INSTANTIATE_TEST_SUITE_P(
    Subscriber, RefreshTiming,
    ::testing::Values(RefreshCase{"half of 900", {"Expires: 900"}, 450000ms},
                      RefreshCase{"no Expires counts as 900", {}, 450000ms},
                      RefreshCase{"an odd expiry rounds down", {"Expires: 61"}, 30000ms},
                      // Half of 1 s is 0 ms: without a floor the refreshes would never pause.
                      RefreshCase{"a second is refreshed after the floor", {"Expires: 1"}, 5000ms},
                      RefreshCase{"4 s is refreshed after the floor", {"Expires: 4"}, 5000ms},
                      RefreshCase{"0 schedules nothing", {"Expires: 0"}, std::nullopt},
                      RefreshCase{"no number schedules nothing", {"Expires: soon"}, std::nullopt}),
    caseName<RefreshCase>);

TEST_F(SubscriberTest, AnswerWithoutExpiresIsLogged) {
    // An empty list leaves just the Contact in the 202.
    subscribeAndAccept({});
    EXPECT_TRUE(peer.logged(LogLevel::warning, "response without Expires header"));
}

TEST_F(SubscriberTest, NotifiesWithDialogInfoBodiesReachTheListenersUnchanged) {
    subscribeAndAccept();
    // This NOTIFY has no body, so it changes the state and raises "pending" but no "notify".
    EXPECT_EQ(answersTo(notify("pending")), Strings{"SIP/2.0 200 OK"});
    EXPECT_EQ(subscriber->state(), SubscriberState::pending);

    const Strings documents = {dialogInfo(0, "early"), dialogInfo(1, "confirmed"),
                               dialogInfo(2, "terminated")};
    for (const std::string& document : documents) {
        EXPECT_EQ(answersTo(notify("active;expires=600", document)), Strings{"SIP/2.0 200 OK"});
    }
    // Three NOTIFYs say "active" and the event appears once: a state is announced when it changes,
    // a body each time.
    EXPECT_EQ(events, (Strings{"accepted", "pending", "active", "notify", "notify", "notify"}));
    EXPECT_EQ(bodies, documents);
    EXPECT_EQ(subscriber->state(), SubscriberState::active);

    const std::string seen = "notify " + initial.request().call_id.value_or("");
    // The listener of the user agent heard three of the four NOTIFYs. The one without a body was
    // not passed on to it.
    EXPECT_EQ(peer.listener.events,
              (Strings{"transport CONNECTING", "transport CONNECTED", seen, seen, seen}));
}

TEST_F(SubscriberTest, ANotifyOnlyBringsTheRefreshForward) {
    // By this answer the refresh is due 450 s from now, half of 900.
    subscribeAndAccept({"Expires: 900"});
    peer.advance(1s);
    // 899 s from now ends the subscription when the 2xx said it would: nothing moves.
    answersTo(notify("active;expires=899"));
    // 60 s from now is much earlier: the refresh comes at half of it.
    answersTo(notify("active;expires=60"));
    // Half of 60 s is 30 s from the NOTIFY, so the refresh comes 31 s after the 2xx and not after
    // 450 s.
    peer.advance(29999ms);
    EXPECT_TRUE(peer.nothingSent());
    peer.advance(1ms);
    EXPECT_EQ(firstLines(peer.takeSent()), Strings{kInDialogUri});
    // A longer expiry does not push the refresh back.
    answersTo(notify("active;expires=3600"));
}

TEST_F(SubscriberTest, ANotifyBeforeThe2xxReachesTheSubscription) {
    subscribe();
    // There is no dialog yet, so the NOTIFY can only be matched by the Call-ID and tag of our
    // SUBSCRIBE. Notifiers may send it before their answer arrives.
    EXPECT_EQ(answersTo(notify("active;expires=600", dialogInfo(0, "confirmed"))),
              Strings{"SIP/2.0 200 OK"});
    EXPECT_EQ(events, (Strings{"active", "notify"}));

    peer.reply(initial, 202, {kNotifierContact, "Expires: 600"});
    // The later 2xx is still reported, so listeners cannot count on "accepted" being the first
    // event.
    EXPECT_EQ(events.back(), "accepted");
    peer.advance(300s);
    EXPECT_EQ(firstLines(peer.takeSent()), Strings{kInDialogUri});
}

TEST_F(SubscriberTest, A2xxAfterAnEarlyFinalNotifyMakesNoDialog) {
    subscribe();
    EXPECT_EQ(answersTo(notify("terminated;reason=rejected")), Strings{"SIP/2.0 200 OK"});
    // This 202 would otherwise make a dialog and schedule a refresh for a subscription that is
    // over. It raises no "accepted" either.
    peer.reply(initial, 202, {kNotifierContact, "Expires: 600"});
    EXPECT_EQ(events, Strings{"terminated rejected"});
    expectGoneFromTheUserAgent();
}

TEST_F(SubscriberTest, AFinalNotifyEndsTheSubscriptionAndEmptiesTheRegistries) {
    subscribeAndAccept();
    EXPECT_EQ(answersTo(notify("terminated;reason=timeout", dialogInfo(3, "terminated"))),
              Strings{"SIP/2.0 200 OK"});
    // The body is delivered before the end is announced, so listeners still get the last document.
    EXPECT_EQ(events, (Strings{"accepted", "notify", "terminated timeout"}));
    expectGoneFromTheUserAgent();
}

TEST_F(SubscriberTest, UnsubscribesOnceInsideTheDialogAndEndsWithTheFinalNotify) {
    subscribeAndAccept();
    subscriber->terminate();
    // The second call has no effect: one unsubscribe is sent, as the check for an empty queue
    // below shows.
    subscriber->terminate();

    SentMessage unsubscribe = peer.nextSent();
    EXPECT_EQ(unsubscribe.firstLine(), kInDialogUri);
    EXPECT_EQ(unsubscribe.request().to_tag, "peer-tag");
    EXPECT_EQ(unsubscribe.header("Expires"), "0");
    EXPECT_EQ(unsubscribe.cseq(), initial.cseq() + 1);
    EXPECT_TRUE(peer.nothingSent());

    // The answer to the unsubscribe does not end the subscription. That takes the final NOTIFY,
    // whose reason is the one reported.
    peer.reply(unsubscribe, 200, {"Expires: 0"});
    EXPECT_EQ(answersTo(notify("terminated;reason=noresource")), Strings{"SIP/2.0 200 OK"});
    EXPECT_EQ(events, (Strings{"accepted", "terminated noresource"}));
    expectGoneFromTheUserAgent();
}

TEST_F(SubscriberTest, WithoutAFinalNotifyTheUnsubscribeEndsAfterThirtySeconds) {
    subscribeAndAccept({"Expires: 60"});
    subscriber->terminate();
    // A notifier that grants a new expiry to the unsubscribe does not get refreshes from it.
    peer.reply(peer.nextSent(), 200, {"Expires: 60"});
    // The wait for a final NOTIFY runs 30 s from terminate(), checked here 1 ms before its end.
    peer.advance(29999ms);
    EXPECT_TRUE(peer.nothingSent());
    EXPECT_EQ(events, Strings{"accepted"});
    peer.advance(1ms);
    // No NOTIFY came to give a reason, so the event carries none.
    EXPECT_EQ(events.back(), "terminated -");
    expectGoneFromTheUserAgent();
}

TEST_F(SubscriberTest, AnUnsubscribeBeforeThe2xxWaitsForTheDialog) {
    subscribe();
    subscriber->subscribe();  // a refresh asked for before the dialog exists
    subscriber->terminate();
    // Neither request can go out yet, because both belong inside a dialog that only the 2xx
    // creates.
    EXPECT_TRUE(peer.nothingSent());

    peer.reply(initial, 202, {kNotifierContact, "Expires: 600"});
    SentMessage unsubscribe = peer.nextSent();
    EXPECT_EQ(unsubscribe.firstLine(), kInDialogUri);
    EXPECT_EQ(unsubscribe.header("Expires"), "0");
    EXPECT_TRUE(peer.nothingSent()) << "the waiting refresh is not sent after it";
}

TEST_F(SubscriberTest, TerminateBeforeSubscribingSendsAFetchWithExpiresZero) {
    subscriber = watch();
    // Nothing was subscribed before, so there is no dialog to wait for and the request goes out at
    // once to the address itself.
    subscriber->terminate();
    SentMessage fetch = peer.nextSent();
    EXPECT_EQ(fetch.firstLine(), "SUBSCRIBE sip:1002@example.com SIP/2.0");
    EXPECT_FALSE(fetch.request().to_tag);
    EXPECT_EQ(fetch.header("Expires"), "0");
}

struct StateCase {
    const char* name;
    std::string value;  // the Subscription-State value
    SubscriberState state;
    // Written as in `events`, with the reason or "-" after "terminated".
    std::string lastEvent;
};

void PrintTo(const StateCase& c, std::ostream* out) {
    *out << c.name;
}

class NotifiedStates : public SubscriberTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(NotifiedStates, AreAnsweredAndTakenAsTheirMeaningOrAsTerminated) {
    subscribeAndAccept();
    // Even a state word that is not known gets a 200. The NOTIFY is well formed, so it is taken
    // and not refused.
    EXPECT_EQ(answersTo(notify(GetParam().value)), Strings{"SIP/2.0 200 OK"});
    EXPECT_EQ(subscriber->state(), GetParam().state);
    EXPECT_EQ(events.back(), GetParam().lastEvent);
}

// State words are compared without regard to case. A word that is not known ends the subscription,
// with its reason if it gives one: "gone;reason=giveup" is reported as "terminated giveup". The
// word "notify_wait" resembles a state the subscriber has itself, but coming from the notifier it
// counts as unknown and must not put it back to waiting.
INSTANTIATE_TEST_SUITE_P(
    Subscriber, NotifiedStates,
    ::testing::Values(StateCase{"Active", "Active;Expires=600", SubscriberState::active, "active"},
                      StateCase{"PENDING", "PENDING", SubscriberState::pending, "pending"},
                      StateCase{"extension", "probation-wait;retry-after=30",
                                SubscriberState::terminated, "terminated -"},
                      StateCase{"extension with reason", "gone;reason=giveup",
                                SubscriberState::terminated, "terminated giveup"},
                      StateCase{"internal state word", "notify_wait", SubscriberState::terminated,
                                "terminated -"}),
    caseName<StateCase>);

struct BadNotifyCase {
    const char* name;
    Strings headers;  // replace the NOTIFY's Event and Subscription-State lines
    std::string answer;
};

void PrintTo(const BadNotifyCase& c, std::ostream* out) {
    *out << c.name;
}

class BadNotifies : public SubscriberTest, public ::testing::WithParamInterface<BadNotifyCase> {};

TEST_P(BadNotifies, AreRefusedAndEndTheSubscription) {
    subscribeAndAccept();
    PeerRequest bad = notify("active");
    // Replaces every header line and then adds the Contact again. The tags and the Call-ID are not
    // among these lines, so the NOTIFY still reaches the subscription.
    bad.headers = GetParam().headers;
    bad.headers.push_back(kNotifierContact);
    EXPECT_EQ(answersTo(bad), Strings{GetParam().answer});
    EXPECT_EQ(events.back(), "terminated -");
    // A NOTIFY that cannot be used ends the subscription, where an unknown state word is accepted
    // first. Both leave nothing behind.
    expectGoneFromTheUserAgent();
}

// A missing or unreadable header gets a 400, and ";expires=5" is unreadable because no state word
// stands before the parameter. A wrong event gets a 489, and an id counts as wrong because our
// SUBSCRIBE named the event "dialog" without one.
INSTANTIATE_TEST_SUITE_P(
    Subscriber, BadNotifies,
    ::testing::Values(
        BadNotifyCase{"no Event", {"Subscription-State: active"}, "SIP/2.0 400 Bad Request"},
        BadNotifyCase{"another package",
                      {"Event: presence", "Subscription-State: active"},
                      "SIP/2.0 489 Bad Event"},
        BadNotifyCase{"an event id",
                      {"Event: dialog;id=7", "Subscription-State: active"},
                      "SIP/2.0 489 Bad Event"},
        BadNotifyCase{"no Subscription-State", {"Event: dialog"}, "SIP/2.0 400 Bad Request"},
        BadNotifyCase{"an unreadable Subscription-State",
                      {"Event: dialog", "Subscription-State: ;expires=5"},
                      "SIP/2.0 400 Bad Request"}),
    caseName<BadNotifyCase>);

TEST_F(SubscriberTest, AnotherRequestInTheDialogIsRefusedAndTheSubscriptionGoesOn) {
    subscribeAndAccept();
    PeerRequest info = notify("active");
    // Only the method differs from a NOTIFY that would be accepted, so the 405 is due to it alone.
    info.method = "INFO";
    EXPECT_EQ(answersTo(info), Strings{"SIP/2.0 405 Method Not Allowed"});
    EXPECT_NE(subscriber->state(), SubscriberState::terminated);
    EXPECT_EQ(peer.ua().dialogCount(), 1U);
}

TEST_F(SubscriberTest, AFailedSubscribeEndsTheSubscription) {
    subscribe();
    peer.reply(initial, 404);
    // The failure gives one event and no "accepted" before it.
    EXPECT_EQ(events, Strings{"terminated -"});
    expectGoneFromTheUserAgent();
}

TEST_F(SubscriberTest, AChallengeThatIsNotOvercomeEndsTheSubscription) {
    subscribe();
    const Strings challenge = {R"(WWW-Authenticate: Digest realm="example.com", nonce="n1")"};
    peer.reply(initial, 401, challenge);
    SentMessage authorised = peer.nextSent();
    EXPECT_TRUE(authorised.header("Authorization"));
    // The first challenge is answered with credentials and stays hidden from the listeners. The
    // same challenge a second time means they were not accepted, and that ends the subscription.
    EXPECT_TRUE(events.empty());
    peer.reply(authorised, 401, challenge);
    EXPECT_EQ(events, Strings{"terminated -"});
    expectGoneFromTheUserAgent();
}

TEST_F(SubscriberTest, AnUnansweredSubscribeTimesOut) {
    subscribe();
    // An unanswered request is given up after 64 times SIP's default T1 of 500 ms, which is 32 s.
    peer.advance(32s);
    EXPECT_EQ(events, Strings{"terminated -"});
    expectGoneFromTheUserAgent();
}

TEST_F(SubscriberTest, ARefreshTheNotifierNoLongerKnowsEndsTheSubscription) {
    subscribeAndAccept({"Expires: 600"});
    // Half of the 600 s granted, so the message taken next is the refresh.
    peer.advance(300s);
    peer.reply(peer.nextSent(), 481);
    EXPECT_EQ(events.back(), "terminated -");
    expectGoneFromTheUserAgent();
}

TEST_F(SubscriberTest, StoppingTheUserAgentUnsubscribes) {
    subscribeAndAccept();
    peer.helper.stop();
    SentMessage unsubscribe = peer.nextSent();
    EXPECT_EQ(unsubscribe.firstLine(), kInDialogUri);
    EXPECT_EQ(unsubscribe.header("Expires"), "0");
    // The transport closes 2000 ms later, before any answer: the subscription is over.
    peer.advance(2s);
    // The end comes after 2 s here, not after the 30 s an unsubscribe otherwise waits for its
    // final NOTIFY.
    EXPECT_EQ(events.back(), "terminated -");
    EXPECT_EQ(peer.ua().dialogCount(), 0U);
}

TEST_F(SubscriberTest, ASubscriberOutlivingItsUserAgentDoesNothing) {
    subscriber = watch();
    peer.start();  // a new user agent replaces the old one, which is dropped once it has closed
    // Long enough for the old user agent to close. What the change itself sent is then thrown
    // away, so that only the calls below can put something in the queue.
    peer.advance(10s);
    peer.takeSent();

    // The test's own pointer keeps the subscriber alive after its user agent is gone. Both calls
    // have to return quietly, without a message or an event.
    subscriber->subscribe();
    subscriber->terminate();
    EXPECT_TRUE(peer.nothingSent());
    EXPECT_TRUE(events.empty());
}

TEST_F(SubscriberTest, NothingIsSubscribedAgainOnceUnsubscribing) {
    subscribeAndAccept();
    subscriber->terminate();
    // Removes the unsubscribe, so the check below sees only what the new subscribe() would send.
    peer.takeSent();
    subscriber->subscribe();
    EXPECT_TRUE(peer.nothingSent());
}

TEST_F(SubscriberTest, AMessageSummaryNotifyOutsideAnySubscriptionReachesTheListeners) {
    PeerRequest waiting;
    waiting.method = "NOTIFY";
    waiting.callId = "mwi-call";
    waiting.headers = {"Event: message-summary", "Subscription-State: active",
                       "Content-Type: application/simple-message-summary"};
    waiting.body = "Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n";
    EXPECT_EQ(answersTo(waiting), Strings{"SIP/2.0 200 OK"});
    // No subscription of ours matches this Call-ID, and the NOTIFY is still passed on. Voice mail
    // notices can arrive without having been asked for.
    EXPECT_EQ(peer.listener.events.back(), "notify mwi-call");

    // A stray NOTIFY of another package is only answered.
    PeerRequest stray = waiting;
    // A new Call-ID and branch keep this from being taken for a repeat of the first NOTIFY.
    stray.callId = "stray-call";
    stray.branch = "z9hG4bKstray";
    stray.headers = {"Event: dialog", "Subscription-State: active"};
    stray.body = dialogInfo(0, "confirmed");
    EXPECT_EQ(answersTo(stray), Strings{"SIP/2.0 200 OK"});
    // The last event is still the one from the message summary, so the stray NOTIFY did not reach
    // the listener despite its 200.
    EXPECT_EQ(peer.listener.events.back(), "notify mwi-call");
}

}  // namespace
}  // namespace ortane::testing
