/*
 * Takes a QueueSessionManager through binding, socket loss, snapshots, agent commands and sleep,
 * using the fixture's scripted gateway and in-memory endpoint. Starting checks whether the user is
 * an agent, opens and subscribes a socket, and reads a snapshot; later events update the session
 * and confirm commands. The fakes answer at once unless told to hold or stay silent, so results
 * can be checked right after a call. Retries, deadlines and back-off happen only when a test
 * advances the clock.
 */
#include "lib/features/queue/application/queue_session_manager.h"

#include <gtest/gtest.h>

#include <random>

#include "queue_manager_fixture.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::kAccount;
using testing::kLoginTime;
using testing::kUser;
using QueueSessionManagerTest = testing::QueueManagerTest;

// Gives the message a finished command failed with. A command that succeeds yields a marker text,
// so the comparison fails readably; other exception types pass through.
QString failureText(const std::shared_ptr<testing::Pending<bool>>& pending) {
    try {
        testing::finish(pending);
    } catch (const QueueStateException& failure) {
        return failure.message();
    }
    return QStringLiteral("(no failure)");
}

TEST_F(QueueSessionManagerTest, StartBindsOnceAndAnotherUserStartsOver) {
    int notifications = 0;
    manager.addListener([&] { ++notifications; });
    startLive();
    EXPECT_EQ(manager.state().isAgent, true);
    EXPECT_FALSE(manager.state().stale);
    EXPECT_EQ(manager.state().session.startedAt,
              QDateTime::fromSecsSinceEpoch(kLoginTime, Qt::UTC));
    EXPECT_GT(notifications, 0);

    // Starting again with the same account and user must change nothing, so not even the agent
    // check is repeated.
    const int checks = gateway.agentChecks;
    manager.start(kAccount, kUser);
    EXPECT_EQ(gateway.agentChecks, checks);

    // Another user ends the first binding: its socket closes and its session is forgotten. The new
    // user is no agent, so no socket replaces it, not even after a minute in which a reconnect
    // would have fallen due.
    gateway.agent = false;
    manager.start(kAccount, "user-2");
    EXPECT_EQ(endpoint.closes, 1);
    EXPECT_FALSE(endpoint.isOpen());
    EXPECT_EQ(manager.state().isAgent, false);
    EXPECT_EQ(manager.state().session, QueueSessionState::unknown());
    time.advance(60s);
    EXPECT_EQ(endpoint.connects.size(), 1);
}

TEST_F(QueueSessionManagerTest, StartingOfflineWaitsForTheNetwork) {
    // The network is gone before the start, so the start only remembers whom to bind. The agent
    // check waits until the network returns, and then the whole path to a live socket runs.
    manager.networkChanged(false);
    manager.start(kAccount, kUser);
    EXPECT_EQ(manager.state().connection, QueueConnection::offline);
    EXPECT_FALSE(manager.state().online);
    EXPECT_EQ(gateway.agentChecks, 0);

    manager.networkChanged(true);
    EXPECT_EQ(gateway.agentChecks, 1);
    EXPECT_EQ(manager.state().connection, QueueConnection::live);
    EXPECT_TRUE(manager.state().online);
}

TEST_F(QueueSessionManagerTest, WithoutAQueueHostNoSocketIsEverOpened) {
    // Shares the fakes with the fixture's own manager, which is never started here, so the counts
    // belong to this one alone.
    QueueSessionManager withoutHost{gateway, environment(std::nullopt)};
    withoutHost.start(kAccount, kUser);
    EXPECT_EQ(withoutHost.state().isAgent, true);
    // The long waits and the network's return are the occasions on which a manager with an address
    // would connect again.
    time.advance(10min);
    withoutHost.networkChanged(false);
    withoutHost.networkChanged(true);
    time.advance(10min);
    EXPECT_TRUE(endpoint.connects.empty());
    EXPECT_EQ(gateway.tokenReads, 0);
    EXPECT_TRUE(withoutHost.state().hydrated) << "the snapshot is still read";
}

TEST_F(QueueSessionManagerTest, TheFallbackSnapshotRunsOnlyWhileTheSubscribeHasNotSucceeded) {
    // With no status set, the endpoint leaves the subscribe request unanswered.
    endpoint.subscribeStatus.reset();
    manager.start(kAccount, kUser);
    time.advance(1499ms);
    EXPECT_EQ(gateway.snapshotReads, 0);
    time.advance(1ms);
    EXPECT_EQ(gateway.snapshotReads, 1);
    EXPECT_TRUE(manager.state().hydrated);

    manager.stop();
    endpoint.subscribeStatus = "success";
    manager.start(kAccount, kUser);
    // Counted after the start, because a successful subscribe reads a snapshot of its own. The
    // 1500 ms that follow must add none.
    const int reads = gateway.snapshotReads;
    time.advance(1500ms);
    EXPECT_EQ(gateway.snapshotReads, reads);
}

TEST_F(QueueSessionManagerTest, OnlyALiveSocketsLossMakesTheStateStaleAndReadsAFreshSnapshot) {
    endpoint.subscribeStatus.reset();
    manager.start(kAccount, kUser);
    const int reads = gateway.snapshotReads;
    // The fallback read at 1.5 s is the only one in these 10 s. The socket was never live, so
    // losing it calls for no fresh snapshot and does not make the hydrated state stale.
    time.advance(10s);  // no subscribe reply: the connect deadline
    EXPECT_EQ(manager.state().connection, QueueConnection::reconnecting);
    EXPECT_EQ(gateway.snapshotReads, reads + 1);  // only the fallback's
    EXPECT_TRUE(manager.state().stale == !manager.state().hydrated);

    // Reconnects never give up, with back-off 1, 2, 4 ... 30 s.
    const int connects = static_cast<int>(endpoint.connects.size());
    time.advance(1s);
    EXPECT_EQ(endpoint.connects.size(), connects + 1);
    // The second attempt also gets no reply: 10 s until its deadline, then 2 s of back-off before
    // the third.
    time.advance(10s + 2s);
    EXPECT_EQ(endpoint.connects.size(), connects + 2);
}

TEST_F(QueueSessionManagerTest, ASnapshotAnsweredAfterAnEventIsDropped) {
    startLive();
    // The read is left open while an event arrives. Its answer, "away", was asked for before the
    // event and could be older, so it must not overwrite the event's state.
    gateway.holdSnapshots = true;
    gateway.snapshot = QJsonObject{{"state", "away"}, {"login_time", kLoginTime}};
    auto reading = testing::start(manager.reconcile());
    endpoint.push(event("on_a_call", {{"state", "on_call"}}));
    gateway.releaseSnapshot();
    EXPECT_TRUE(reading->done);
    EXPECT_EQ(manager.state().session.status, u"on_a_call");
}

TEST_F(QueueSessionManagerTest, ASessionWithoutStartIsReadAgainAtMostSixTimes) {
    // A bare string gives a status but no login time. The manager asks again for the missing
    // start, but stops after six more reads however long the clock runs.
    gateway.snapshot = QJsonValue("ready");
    startLive();
    const int reads = gateway.snapshotReads;
    time.advance(10min);
    EXPECT_EQ(gateway.snapshotReads, reads + 6);
    EXPECT_EQ(manager.state().session.status, u"ready");

    // A QString makes the read fail, while the QJsonValue above is an answer. The stop is needed
    // because starting again for the same user would do nothing.
    gateway.snapshot = QString("service down");
    manager.stop();
    manager.start(kAccount, kUser);
    EXPECT_TRUE(manager.state().stale);
    EXPECT_EQ(manager.state().error,
              std::optional<QString>(
                  "Queue status could not be refreshed. Check your connection or sign in again."));
}

TEST_F(QueueSessionManagerTest, AFailingAgentCheckRetriesSixTimesThenGivesUp) {
    // Text in place of a yes or no makes the check fail.
    gateway.agent = QString("unreachable");
    manager.start(kAccount, kUser);
    EXPECT_EQ(manager.state().connection, QueueConnection::error);
    EXPECT_EQ(manager.state().error,
              std::optional<QString>("Unable to check queue access. Reconnecting…"));
    time.advance(10min);
    // The first check and six retries make 7. The message changes from "Reconnecting" to a final
    // one once the retries are used up.
    EXPECT_EQ(gateway.agentChecks, 7);
    EXPECT_EQ(manager.state().error,
              std::optional<QString>(
                  "Queue access could not be checked. Check your connection or sign in again."));
}

TEST_F(QueueSessionManagerTest, CommandsAreSharedRefusedAndConfirmedByEvents) {
    startLive();
    auto away = testing::start(manager.command(QueueCommand::away));
    EXPECT_EQ(manager.state().pending, QueueCommand::away);
    // Asking for the same change again joins the pending command, so the gateway sees one request
    // and the event completes both. A different change is refused while the first is pending.
    auto again = testing::start(manager.command(QueueCommand::away));
    auto other = testing::start(manager.command(QueueCommand::ready));
    EXPECT_EQ(failureText(other), "Another queue change is still pending.");
    ASSERT_EQ(gateway.commands.size(), 1);
    EXPECT_EQ(gateway.commands[0].what, "away");
    EXPECT_EQ(gateway.commands[0].account, kAccount);

    endpoint.push(event("away"));
    EXPECT_TRUE(testing::finish(away));
    EXPECT_TRUE(testing::finish(again));
    EXPECT_EQ(manager.state().pending, std::nullopt);

    // Being offline makes the queue state unusable, so a command is refused at once and does not
    // wait for the network.
    manager.networkChanged(false);
    EXPECT_EQ(failureText(testing::start(manager.command(QueueCommand::ready))),
              "Queue status is not ready.");
}

TEST_F(QueueSessionManagerTest, ALoginIsConfirmedOnlyOnceTheSessionHasAStart) {
    gateway.snapshot = QJsonObject{{"state", "logged_out"}};
    startLive();
    // Changed before the command, so the reads that follow the login still find no session start.
    gateway.snapshot = QJsonValue("ready");
    auto login = testing::start(manager.command(QueueCommand::login));
    EXPECT_EQ(gateway.commands.last().what, "login");
    // The null replaces the event's default login time. The status is already "ready", but without
    // a start the login does not count as confirmed.
    endpoint.push(event("ready", {{"login_time", QJsonValue::Null}}));
    EXPECT_FALSE(login->done);
    const int reads = gateway.snapshotReads;
    gateway.snapshot = QJsonObject{{"state", "ready"}, {"login_time", kLoginTime}};
    // The next confirmation read comes after 500 ms and finds the login time, which completes the
    // command without another event.
    time.advance(500ms);
    EXPECT_GT(gateway.snapshotReads, reads);
    EXPECT_TRUE(testing::finish(login));
}

TEST_F(QueueSessionManagerTest, UnconfirmedAndFailedCommandsExplainThemselves) {
    startLive();
    auto away = testing::start(manager.command(QueueCommand::away));
    // Six intervals of 500 ms make 3 s. The snapshot still says "ready" throughout, so the command
    // is pending at 2999 ms and fails at 3000 ms.
    time.advance(6 * 500ms - 1ms);
    EXPECT_FALSE(away->done);
    time.advance(1ms);
    const QString unconfirmed =
        "The server has not confirmed away. The last confirmed state is still shown.";
    EXPECT_EQ(failureText(away), unconfirmed);
    EXPECT_EQ(manager.state().error, std::optional<QString>(unconfirmed));
    EXPECT_EQ(manager.state().pending, std::nullopt);

    // Here the request itself fails, so the command ends at once and with a different message from
    // an unconfirmed one.
    gateway.commandFailure = "HTTP 500";
    const QString failed =
        "The queue change could not be confirmed. Check your connection and try again.";
    EXPECT_EQ(failureText(testing::start(manager.command(QueueCommand::logout))), failed);
    EXPECT_EQ(manager.state().error, std::optional<QString>(failed));
    gateway.commandFailure.reset();

    auto login = testing::start(manager.command(QueueCommand::login));
    // Going to sleep ends the wait for confirmation immediately, and later commands are refused
    // because the manager is now offline.
    manager.suspend();
    EXPECT_EQ(failureText(login),
              "The server has not confirmed the session start. The last confirmed state is "
              "still shown.");
    EXPECT_EQ(failureText(testing::start(manager.command(QueueCommand::login))),
              "Queue status is not ready.");
}

TEST_F(QueueSessionManagerTest, AStopCutsACommandOffAsNotDone) {
    startLive();
    auto away = testing::start(manager.command(QueueCommand::away));
    int notifications = 0;
    // Added after the command began, so that only the notifications of the stop are counted.
    manager.addListener([&] { ++notifications; });
    manager.stop();
    ASSERT_TRUE(away->done);
    // The caller gets false, not an exception: a deliberate stop is no error to show to the user.
    EXPECT_FALSE(testing::finish(away));
    EXPECT_EQ(notifications, 1);  // the stop's own
    EXPECT_EQ(manager.state(), QueueState{});
}

TEST_F(QueueSessionManagerTest, AResumeReopensTheSocketAfter40SecondsWithoutPong) {
    startLive();
    const QDateTime pongAt = time.now();
    const int connects = static_cast<int>(endpoint.connects.size());
    const int pings = static_cast<int>(endpoint.sentOf("ping").size());

    // Only the wall clock moves, as it does across a sleep, so no timer fires. After 39 s of
    // silence a ping is enough.
    time.setWallClock(pongAt.addSecs(39));
    manager.handleResume();
    EXPECT_EQ(endpoint.connects.size(), connects);
    EXPECT_EQ(endpoint.sentOf("ping").size(), pings + 1);

    endpoint.answerPings = false;
    manager.handleResume();  // the pong of that ping came at once: 0 s of silence
    EXPECT_EQ(endpoint.connects.size(), connects);
    // The last pong came at the 39 s mark and the ping after it got no answer, so the silence is
    // now exactly 40 s and the socket is replaced.
    time.setWallClock(time.now().addSecs(40));
    manager.handleResume();
    EXPECT_EQ(endpoint.connects.size(), connects + 1);
}

TEST_F(QueueSessionManagerTest, SleepClosesEverythingAndWakingReconnects) {
    startLive();
    manager.suspend();
    EXPECT_EQ(manager.state().connection, QueueConnection::offline);
    EXPECT_TRUE(manager.state().stale);
    EXPECT_FALSE(manager.state().online);
    EXPECT_FALSE(endpoint.isOpen());
    // Ten minutes would cover many back-off steps, but a suspended manager must not reconnect
    // until handleResume is called.
    time.advance(10min);
    EXPECT_EQ(endpoint.connects.size(), 1);

    manager.handleResume();
    EXPECT_EQ(manager.state().connection, QueueConnection::live);
    EXPECT_FALSE(manager.state().stale);
    EXPECT_EQ(endpoint.connects.size(), 2);
}

TEST_F(QueueSessionManagerTest, BackOffStaysWithinItsBounds) {
    // A fixed seed gives the same draws on each run.
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const struct {
        int attempt;
        std::chrono::milliseconds low, high;
    } cases[] = {{0, 800ms, 1200ms},
                 {1, 1600ms, 2400ms},
                 {4, 12800ms, 19200ms},
                 {5, 24s, 36s},
                 {9, 24s, 36s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attempt);
        for (int draw = 0; draw < 200; ++draw) {
            const auto delay = QueueSessionManager::backoff(c.attempt, unit(generator));
            EXPECT_GE(delay, c.low);
            EXPECT_LE(delay, c.high);
        }
    }
    // A draw of 0.5 is the middle of the range and leaves 2^3 = 8 s unchanged; a draw of 0.0 gives
    // the lower bound, 0.8 of 1 s.
    EXPECT_EQ(QueueSessionManager::backoff(3, 0.5), 8s);
    EXPECT_EQ(QueueSessionManager::backoff(0, 0.0), 800ms);
}

}  // namespace
}  // namespace nembra
