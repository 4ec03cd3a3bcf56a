/*
 * Names the queue's connection states and commands, derives changed copies of QueueState and
 * decides whether commands can be offered. copyWith leaves the original untouched, so old and new
 * states can be compared.
 */
#include "lib/features/queue/domain/queue_state.h"

namespace nembra {

QString queueConnectionName(QueueConnection connection) {
    switch (connection) {
        case QueueConnection::connecting:
            return QStringLiteral("connecting");
        case QueueConnection::live:
            return QStringLiteral("live");
        case QueueConnection::reconnecting:
            return QStringLiteral("reconnecting");
        case QueueConnection::offline:
            return QStringLiteral("offline");
        case QueueConnection::error:
            return QStringLiteral("error");
    }
    // Reached just for a value outside the enumerators; the result is then a null string.
    return {};
}

QString queueCommandName(QueueCommand command) {
    switch (command) {
        case QueueCommand::login:
            return QStringLiteral("login");
        case QueueCommand::logout:
            return QStringLiteral("logout");
        case QueueCommand::ready:
            return QStringLiteral("ready");
        case QueueCommand::away:
            return QStringLiteral("away");
    }
    return {};
}

// An empty optional in changes means "keep", so a field that is itself optional cannot be emptied
// that way. pending and error have clear flags for this; isAgent has none and cannot go back to
// unanswered here.
QueueState QueueState::copyWith(const Changes& changes) const {
    QueueState next = *this;
    if (changes.isAgent) {
        next.isAgent = changes.isAgent;
    }
    next.hydrated = changes.hydrated.value_or(hydrated);
    next.connection = changes.connection.value_or(connection);
    next.stale = changes.stale.value_or(stale);
    next.online = changes.online.value_or(online);
    if (changes.pending) {
        next.pending = changes.pending;
    }
    if (changes.error) {
        next.error = changes.error;
    }
    if (changes.session) {
        next.session = *changes.session;
    }
    // Clearing runs after the assignments, which is what lets the flags win.
    if (changes.clearPending) {
        next.pending.reset();
    }
    if (changes.clearError) {
        next.error.reset();
    }
    return next;
}

bool QueueState::canAct() const {
    // Comparing the optional with true also rules out an agent check that has not answered.
    // "not_logged_in" passes, so that login can be offered.
    return isAgent == true && hydrated && !stale && online && !pending &&
           session.status != u"unknown";
}

}  // namespace nembra
