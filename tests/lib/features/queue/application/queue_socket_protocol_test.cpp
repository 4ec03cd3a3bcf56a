/*
 * Checks the message protocol between the queue session manager and its socket, using a fake
 * endpoint and a fake clock. The endpoint records what is sent and plays the server: it answers or
 * withholds replies and pushes events, whose effect is then read from the manager's state. Most
 * tests begin with startLive, because events count after a successful subscribe reply and are
 * ignored before it. The rules covered are request ids, token renewal, event filtering,
 * duplicates, ordering, the heartbeat and malformed frames.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "queue_manager_fixture.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::kAccount;
using testing::kUser;
using QueueSocketProtocolTest = testing::QueueManagerTest;

TEST_F(QueueSocketProtocolTest, SubscribeAndPingCarryTheirIdsAndTheTokenInOrder) {
    startLive();
    // Exactly one connect must have happened, while the number of messages is a lower bound, so
    // later traffic does not break the test.
    ASSERT_EQ(endpoint.connects, QList<QUrl>{QUrl("wss://queue.example.test:5443")});
    ASSERT_GE(endpoint.sent.size(), 2);
    // The wire text keeps the keys in the order the platform documents.
    EXPECT_EQ(endpoint.sent[0],
              (QJsonObject{{"action", "subscribe"},
                           {"request_id", "queue-1-1-subscribe"},
                           {"auth_token", "queue-token-1"},
                           {"data", QJsonObject{{"account_id", kAccount},
                                                {"binding", "qubicle.recipient"}}}}));
    EXPECT_EQ(endpoint.sent[1], (QJsonObject{{"action", "ping"},
                                             {"request_id", "queue-1-2-ping"},
                                             {"auth_token", "queue-token-1"}}));
    // The token has to be known to the redactor as well as absent from the log, so that text
    // logged later can be masked too.
    EXPECT_TRUE(redactor.secrets().contains("queue-token-1"));
    EXPECT_FALSE(logMentions("queue-token-1"));
}

TEST_F(QueueSocketProtocolTest, OnlyTheOutstandingSubscribeReplyCounts) {
    // With no status set, the endpoint leaves the subscribe unanswered, which holds the manager in
    // connecting.
    endpoint.subscribeStatus.reset();
    manager.start(kAccount, kUser);
    ASSERT_EQ(manager.state().connection, QueueConnection::connecting);
    // A success reply with a request id that was not sent must be ignored; accepting it would make
    // the manager live before its own subscribe is confirmed.
    endpoint.push(
        {{"action", "reply"}, {"request_id", "queue-1-9-subscribe"}, {"status", "success"}});
    EXPECT_EQ(manager.state().connection, QueueConnection::connecting);
    endpoint.answerLastSubscribe("success");
    EXPECT_EQ(manager.state().connection, QueueConnection::live);
}

TEST_F(QueueSocketProtocolTest, AnAuthRefusalRenewsTheTokenOnceThenBacksOff) {
    endpoint.subscribeStatus = "error";
    // The refusal text mentions the token in mixed case and echoes its value. The first makes the
    // manager renew the token, the second gives the log checks below something to catch.
    endpoint.refusalExtras = {
        {"data", QJsonObject{{"message", "Invalid TOKEN"}, {"auth_token", "queue-token-1"}}}};
    manager.start(kAccount, kUser);
    EXPECT_EQ(gateway.renewedFrom, QStringList{"queue-token-1"});
    // Two connects with no time advanced: the retry with the renewed token is immediate. It is
    // refused as well, and from then on the retry delay applies.
    ASSERT_EQ(endpoint.connects.size(), 2);
    EXPECT_EQ(endpoint.sentOf("subscribe").last().value("auth_token"), "queue-token-2");
    // The second refusal before any success is an ordinary loss.
    EXPECT_EQ(manager.state().connection, QueueConnection::reconnecting);
    EXPECT_FALSE(endpoint.isOpen());
    // The two advances pin the delay at exactly 1 s: nothing at 999 ms, the third connect at 1000
    // ms. That attempt is refused too, yet the renewal count stays at 1.
    time.advance(999ms);
    EXPECT_EQ(endpoint.connects.size(), 2);
    time.advance(1ms);
    EXPECT_EQ(endpoint.connects.size(), 3);
    EXPECT_EQ(gateway.renewedFrom.size(), 1);
    EXPECT_TRUE(logMentions("Queue subscribe refused"));
    EXPECT_FALSE(logMentions("queue-token-1"));
    EXPECT_FALSE(logMentions("Invalid"));

    // Another reason never renews.
    endpoint.refusalExtras = {};
    endpoint.subscribeStatus = "busy";
    manager.stop();
    manager.start(kAccount, kUser);
    EXPECT_EQ(gateway.renewedFrom.size(), 1);
    EXPECT_EQ(manager.state().connection, QueueConnection::reconnecting);
}

TEST_F(QueueSocketProtocolTest, EventsMustMatchTheAgentTheBindingAndALiveSocket) {
    startLive();
    // The binding may stand in event_category, or in subscribed_key either at the top of the
    // message or inside its data. One valid place is enough, as the category "x" in the last case
    // shows, but account and recipient must match as well.
    const struct {
        const char* label;
        QJsonObject message;
        bool applied;
    } cases[] = {
        {"other account", event("away", {{"account_id", "acc-2"}}), false},
        {"other recipient", event("away", {{"recipient_id", "user-2"}}), false},
        {"account id as a number", event("away", {{"account_id", 1}}), false},
        {"no category", event("away", {{"event_category", "other"}}), false},
        {"binding at the top",
         [] {
             QJsonObject message = event("away", {{"event_category", QJsonValue::Null}});
             message.insert("subscribed_key", "qubicle.recipient");
             return message;
         }(),
         true},
        {"binding in the data",
         event("Away", {{"event_category", "x"}, {"subscribed_key", "qubicle.recipient"}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Going back to ready before each case makes the result readable: away means the message
        // was applied, ready means it was dropped.
        endpoint.push(event("READY"));
        ASSERT_EQ(manager.state().session.status, u"ready");
        endpoint.push(c.message);
        EXPECT_EQ(manager.state().session.status, c.applied ? u"away" : u"ready");
    }
}

TEST_F(QueueSocketProtocolTest, EventNamesChooseTheReading) {
    startLive();
    endpoint.push(event("Ready"));
    EXPECT_EQ(manager.state().session.availability, std::optional<QString>("ready"));

    const int reads = gateway.snapshotReads;
    // This name carries no status of its own, so the manager reads a new snapshot through the
    // gateway, seen as one more read.
    endpoint.push(event("external_call_end"));
    EXPECT_EQ(gateway.snapshotReads, reads + 1);
    EXPECT_EQ(manager.state().session.status, u"ready");

    // An unknown name without a state field changes nothing; the same name with one is read from
    // that field, along with the reason.
    endpoint.push(event("something_new"));
    EXPECT_EQ(manager.state().session.status, u"ready");
    endpoint.push(event("something_new", {{"state", "away"}, {"reason", "lunch"}}));
    EXPECT_EQ(manager.state().session.status, u"away");
    EXPECT_EQ(manager.state().session.awayReason, std::optional<QString>("lunch"));

    // Being on a call is a status and not an availability, so the away from the previous event
    // stays as the availability during the call.
    endpoint.push(event("Delivered"));
    EXPECT_EQ(manager.state().session.status, u"on_a_call");
    EXPECT_EQ(manager.state().session.availability, std::optional<QString>("away"));

    endpoint.push(event("create", {{"state", "ready"}, {"login_time", 1'700'000'000}}));
    EXPECT_EQ(manager.state().session.awayReason, std::nullopt);
    EXPECT_EQ(manager.state().session.startedAt,
              QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));

    // The name wins over the data here: a delete logs the agent out even though its state field
    // says ready.
    endpoint.push(event("delete", {{"state", "ready"}}));
    EXPECT_EQ(manager.state().session, QueueSessionState::loggedOut());
}

TEST_F(QueueSocketProtocolTest, EventsAreDeduplicatedOverTheLast256Ids) {
    startLive();
    endpoint.push(event("pause", {{"msg_id", "m-0"}}));
    endpoint.push(event("away", {{"msg_id", "m-0"}}));
    EXPECT_EQ(manager.state().session.status, u"away");
    // The id alone decides. The event has another name and would change the status, but m-0 has
    // been seen already, so it is dropped.
    endpoint.push(event("ready", {{"msg_id", "m-0"}}));
    EXPECT_EQ(manager.state().session.status, u"away");

    // The window holds 256 ids. After m-255 it is full with m-0 still inside, and m-256 pushes m-0
    // out. One round fewer and the last ready event below would still count as a duplicate.
    for (int id = 1; id <= 256; ++id) {
        endpoint.push(event("away", {{"msg_id", QStringLiteral("m-%1").arg(id)}}));
    }
    // 257 distinct ids were applied: m-0 is forgotten, m-1 is not.
    endpoint.push(event("ready", {{"msg_id", "m-1"}}));
    EXPECT_EQ(manager.state().session.status, u"away");
    endpoint.push(event("ready", {{"msg_id", "m-0"}}));
    EXPECT_EQ(manager.state().session.status, u"ready");
}

TEST_F(QueueSocketProtocolTest, EventsOlderThanTheLastAppliedAreDropped) {
    startLive();
    const qint64 yearOne = 62'167'219'200'000'000;
    const qint64 base = 1'772'000'000'000'000;  // microseconds, early 2026
    // The cases build on one another, since an applied event with a time moves the limit for the
    // next. The third counts as base, as equal is not older. The fourth has yearOne taken off and
    // moves the limit to base + 10 s, so the event time of base + 5 s is dropped and base + 20 s
    // is applied. Were the offset kept, that last one would look far too old.
    const struct {
        const char* label;
        QJsonObject time;
        bool applied;
    } cases[] = {
        {"first", {{"msg_timestamp_micro", double(base)}}, true},
        {"older", {{"msg_timestamp_micro", double(base - 1)}}, false},
        {"equal", {{"msg_timestamp_micro", QString::number(base)}}, true},
        {"counted from year 1",
         {{"msg_timestamp_micro", double(base + yearOne + 10'000'000)}},
         true},
        {"zero falls back to the event time",
         {{"msg_timestamp_micro", 0}, {"event_timestamp", (base + 5'000'000) / 1'000'000}},
         false},
        {"text falls back to a later event time",
         {{"msg_timestamp_micro", "soon"}, {"event_timestamp", (base + 20'000'000) / 1'000'000}},
         true},
        {"no time at all", {}, true},
    };
    bool away = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each event asks for the opposite of the status shown, so an applied one is visible. A
        // dropped one flips the flag back: "older" sends ready, is ignored, and away remains
        // expected for the next case.
        away = !away;
        endpoint.push(event(away ? "away" : "ready", c.time));
        if (!c.applied) {
            away = !away;
        }
        EXPECT_EQ(manager.state().session.status, away ? u"away" : u"ready");
    }
}

TEST_F(QueueSocketProtocolTest, EventsAreIgnoredUnlessLiveAndLateCallbacksOfAClosedSocketAreToo) {
    startLive();
    // Keeps the callbacks of the first socket so that they can be called after a second socket has
    // replaced it.
    const QueueSocket::Listener first = endpoint.listeners.last();
    endpoint.end();
    EXPECT_EQ(manager.state().connection, QueueConnection::reconnecting);
    // Leaves the second subscribe unanswered: the socket is open but not live, so the event pushed
    // next must not be applied.
    endpoint.subscribeStatus.reset();
    time.advance(1s);
    ASSERT_TRUE(endpoint.isOpen());
    endpoint.push(event("away"));
    EXPECT_EQ(manager.state().session.status, u"ready");

    // The reply names the request id that is really outstanding, so it can be rejected only for
    // coming through the old listener. Likewise the old ended callback must not close the new
    // socket.
    first.text(QString::fromUtf8(
        QJsonDocument(
            QJsonObject{{"action", "reply"},
                        {"request_id", endpoint.sentOf("subscribe").last().value("request_id")},
                        {"status", "success"}})
            .toJson()));
    first.ended();
    EXPECT_EQ(manager.state().connection, QueueConnection::reconnecting);
    EXPECT_TRUE(endpoint.isOpen());
}

TEST_F(QueueSocketProtocolTest,
       TheHeartbeatSkipsWhileAPongIsAwaitedAndThePongDeadlineEndsTheSocket) {
    startLive();
    endpoint.answerPings = false;
    // On the fake clock the second ping goes out at 25 s and is answered at 30 s, inside its 10 s
    // deadline. The third goes out at 50 s; at 59 s the socket is still live and at 60 s the
    // missing pong ends it.
    time.advance(25s);
    EXPECT_EQ(endpoint.sentOf("ping").size(), 2);
    time.advance(5s);
    endpoint.answerLastPing();
    time.advance(20s);
    EXPECT_EQ(endpoint.sentOf("ping").size(), 3);
    time.advance(9s);
    EXPECT_EQ(manager.state().connection, QueueConnection::live);
    // Holding the snapshot keeps the read that follows the loss unfinished, so the stale flag can
    // still be observed below.
    gateway.holdSnapshots = true;
    time.advance(1s);
    EXPECT_EQ(manager.state().connection, QueueConnection::reconnecting);
    // A live socket was lost: events may have been missed.
    EXPECT_TRUE(manager.state().stale);
    EXPECT_EQ(gateway.heldSnapshotCount(), 1);
}

TEST_F(QueueSocketProtocolTest, FramesAsBytesMustBeUtf8) {
    startLive();
    endpoint.pushBytes(QJsonDocument(event("away")).toJson());
    EXPECT_EQ(manager.state().session.status, u"away");
    // The bytes 0xff and 0xfe cannot occur in UTF-8. Such a frame, like text that is not JSON, is
    // dropped without ending the connection.
    endpoint.pushBytes("\xff\xfe{}");
    endpoint.pushText("not json");
    EXPECT_EQ(manager.state().connection, QueueConnection::live);
}

}  // namespace
}  // namespace nembra
