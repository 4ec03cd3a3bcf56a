/*
 * Checks the queue state as an immutable value: copyWith derives a new state from a set of
 * changes, and canAct tells whether the agent may issue a command. The command tests start from
 * one state that permits action and alter a single field per case, so a failure points to the
 * condition responsible.
 */
#include "lib/features/queue/domain/queue_state.h"

#include <gtest/gtest.h>

#include "support/qt_test_application.h"

namespace nembra {
namespace {

// Sets what a default state lacks for canAct to be true; online is left out because it already
// defaults to true.
QueueState actionable() {
    return QueueState{}.copyWith({.isAgent = true,
                                  .hydrated = true,
                                  .connection = QueueConnection::live,
                                  .stale = false,
                                  .session = QueueSessionState{.status = "ready"}});
}

TEST(QueueStateTest, CopyWithKeepsWhatIsNotGivenAndClearFlagsWin) {
    const QueueState initial;
    // Empty means that it is not yet known whether the user is an agent, which differs from a
    // known false.
    EXPECT_EQ(initial.isAgent, std::nullopt);
    EXPECT_EQ(initial.connection, QueueConnection::connecting);
    EXPECT_TRUE(initial.stale);
    EXPECT_TRUE(initial.online);
    EXPECT_EQ(initial.session, QueueSessionState::unknown());

    const QueueState busy =
        actionable().copyWith({.pending = QueueCommand::away, .error = QString("late")});
    EXPECT_EQ(busy.pending, QueueCommand::away);
    EXPECT_EQ(busy.error, std::optional<QString>("late"));
    EXPECT_EQ(busy.connection, QueueConnection::live);

    // A change without a value means "keep", so emptying an optional needs its own flag. When both
    // are given the flag wins: login and "other" are discarded.
    const QueueState cleared = busy.copyWith({.pending = QueueCommand::login,
                                              .error = QString("other"),
                                              .clearPending = true,
                                              .clearError = true});
    EXPECT_EQ(cleared.pending, std::nullopt);
    EXPECT_EQ(cleared.error, std::nullopt);
    EXPECT_EQ(cleared.session.status, u"ready");
}

TEST(QueueStateTest, CommandsAreOfferedOnlyToAnIdleAgentWithAFreshKnownSession) {
    // A logged-out session is a known one and still permits action, as the agent must be able to
    // log in; an unknown session does not.
    const struct {
        const char* label;
        QueueState::Changes changes;
        bool canAct;
    } cases[] = {
        {"ready agent", {}, true},
        {"not an agent", {.isAgent = false}, false},
        {"before the first snapshot", {.hydrated = false}, false},
        {"stale", {.stale = true}, false},
        {"offline", {.online = false}, false},
        {"a command pending", {.pending = QueueCommand::ready}, false},
        {"unknown session", {.session = QueueSessionState::unknown()}, false},
        {"logged out", {.session = QueueSessionState::loggedOut()}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(actionable().copyWith(c.changes).canAct(), c.canAct);
    }
    // A known ready session is not enough while the other fields keep their defaults.
    EXPECT_FALSE(QueueState{}.copyWith({.session = QueueSessionState{.status = "ready"}}).canAct());
}

}  // namespace
}  // namespace nembra
