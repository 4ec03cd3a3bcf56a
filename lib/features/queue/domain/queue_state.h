#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace nembra {

// The queue event socket's connection; each name is also a journal state.
enum class QueueConnection { connecting, live, reconnecting, offline, error };

// The four agent commands. "ready" and "away" are also the status words sent to the platform.
enum class QueueCommand { login, logout, ready, away };

QString queueConnectionName(QueueConnection connection);
QString queueCommandName(QueueCommand command);

// The agent's queue session as last known.
struct QueueSessionState {
    // The normalised status word, never empty: "ready", "away", "on_a_call", "not_logged_in",
    // "unknown" or any other word the platform sent (which counts as active).
    QString status = QStringLiteral("unknown");
    // When the agent logged in, in UTC; only kept while the session is active.
    std::optional<QDateTime> startedAt;
    // "ready" or "away": the availability the agent last chose.
    std::optional<QString> availability;
    std::optional<QString> awayReason;

    bool isActive() const { return status != u"not_logged_in" && status != u"unknown"; }

    static QueueSessionState unknown() { return {}; }
    static QueueSessionState loggedOut() { return {.status = QStringLiteral("not_logged_in")}; }

    bool operator==(const QueueSessionState&) const = default;
};

// The queue agent's state as the header control shows it.
class QueueState {
public:
    struct Changes {
        std::optional<bool> isAgent;
        std::optional<bool> hydrated;
        std::optional<QueueConnection> connection;
        std::optional<bool> stale;
        std::optional<bool> online;
        std::optional<QueueCommand> pending;
        std::optional<QString> error;
        std::optional<QueueSessionState> session;
        // Win over a value given for the same field.
        bool clearPending = false;
        bool clearError = false;
    };

    // Whether the user is an agent; none until the agent check has answered.
    std::optional<bool> isAgent;
    // A snapshot or event has been applied since the session was bound.
    bool hydrated = false;
    QueueConnection connection = QueueConnection::connecting;
    // The shown session may be out of date.
    bool stale = true;
    // The network is reachable and the computer is awake.
    bool online = true;
    std::optional<QueueCommand> pending;
    std::optional<QString> error;
    QueueSessionState session;

    QueueState copyWith(const Changes& changes) const;
    // The agent's commands are offered: an agent with a fresh, known session, online and idle.
    bool canAct() const;

    bool operator==(const QueueState&) const = default;
};

}  // namespace nembra
