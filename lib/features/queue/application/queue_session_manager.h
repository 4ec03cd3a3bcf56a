#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

#include "lib/core/async/async_outcome.h"
#include "lib/core/async/lifetime.h"
#include "lib/features/account/data/kazoo/queue_gateway.h"
#include "lib/features/queue/data/queue_socket.h"
#include "lib/features/queue/domain/queue_state.h"

namespace nembra {

class AppDiagnostics;
class AppLog;
class Clock;
class TimerHandle;
class TimerSource;

// A queue command refused or not confirmed; the text is for the user.
class QueueStateException : public std::runtime_error {
public:
    explicit QueueStateException(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// What the manager is built with besides the account service.
struct QueueSessionEnvironment {
    // "wss://<host>:5443", without a path; none where the deployment names no queue host, and
    // then no socket is ever opened.
    std::optional<QUrl> endpoint;
    QueueSocketFactory connect;
    Clock& clock;
    TimerSource& timers;
    // A number in [0, 1) for the back-off's jitter.
    std::function<double()> random;
    AppLog& log;
    AppDiagnostics& journal;
};

// Keeps the signed-in user's call-queue agent state current and carries out the agent's
// commands. For the bound account and user it checks whether the user is an agent, reads the
// queue session from the account service, keeps the queue event socket open while online and
// awake (subscribe, heartbeat, reconnection with back-off), reads fresh snapshots whenever events
// may have been missed, and confirms every command by an event or a fresh snapshot.
//
// Everything runs on the event loop. Every asynchronous step compares the generation it started
// under (raised by stop), and socket work also the socket epoch (raised by every close), so work
// of an older binding or socket never publishes.
class QueueSessionManager {
public:
    using ListenerId = int;

    static constexpr std::chrono::milliseconds kConnectDeadline{10'000};
    static constexpr std::chrono::milliseconds kFallbackSnapshot{1'500};
    static constexpr std::chrono::milliseconds kHeartbeat{25'000};
    static constexpr std::chrono::milliseconds kPongDeadline{10'000};
    static constexpr std::chrono::milliseconds kResumeSilence{40'000};
    static constexpr std::chrono::milliseconds kConfirmationWait{500};
    static constexpr int kConfirmationPasses = 6;
    static constexpr int kRetryLimit = 6;
    static constexpr int kRememberedEvents = 256;

    QueueSessionManager(QueueGateway& gateway, QueueSessionEnvironment environment);
    ~QueueSessionManager();

    QueueSessionManager(const QueueSessionManager&) = delete;
    QueueSessionManager& operator=(const QueueSessionManager&) = delete;

    const QueueState& state() const { return state_; }
    // Told after every published change.
    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);

    // Binds the manager to the signed-in account and user.
    void start(QString accountId, QString userId);
    void stop();
    // Before the computer sleeps.
    void suspend();
    // After a wake, or when the application resumes.
    void handleResume();
    // Network reachability.
    void networkChanged(bool online);
    // Reads a snapshot; completes when it was applied or dropped. A fresh read always sends its
    // request after the moment it was asked for.
    [[nodiscard]] QCoro::Task<> reconcile(bool fresh = false);
    // Sends a command and completes with true once confirmed, with false when a stop or a
    // sign-out cut it off; fails with QueueStateException carrying a text for the user.
    [[nodiscard]] QCoro::Task<bool> command(QueueCommand command);
    void dispose();

    // min(2^min(n, 5), 30) s times 0.8 + 0.4 r, to the nearest millisecond.
    static std::chrono::milliseconds backoff(int attempt, double random);

private:
    using Done = std::monostate;
    struct PendingCommand {
        QueueCommand command;
        AsyncOutcome<bool> outcome;
    };
    enum class Confirmation { confirmed, notCurrent, gaveUp };

    // Publishing.
    void publish(const QueueState& next);
    void publishChanges(const QueueState::Changes& changes);

    bool bound() const { return account_.has_value(); }
    bool awakeOnline() const { return online_ && !sleeping_; }
    bool current(qint64 generation) const;
    bool socketCurrent(qint64 generation, qint64 epoch) const;
    QString requestId(const QString& kind);
    void warn(const QString& message, const QString& operation, const std::exception& error);
    void launch(QCoro::Task<> task);

    // Agent access and snapshots.
    [[nodiscard]] QCoro::Task<> checkAgent();
    [[nodiscard]] QCoro::Task<> runAgentCheck(AsyncOutcome<Done> outcome);
    [[nodiscard]] QCoro::Task<> readSnapshot();
    [[nodiscard]] QCoro::Task<> runSnapshot(AsyncOutcome<Done> outcome);
    [[nodiscard]] QCoro::Task<> runFreshRead(AsyncOutcome<Done> outcome,
                                             std::optional<AsyncOutcome<Done>> before);
    void scheduleSnapshotRetry();

    // The socket.
    void openSocket();
    [[nodiscard]] QCoro::Task<> runOpen(qint64 generation, qint64 epoch);
    void closeSocket();
    void socketLost();
    [[nodiscard]] QCoro::Task<> renewSubscription();
    void ping();
    [[nodiscard]] QCoro::Task<> runPing(qint64 generation, qint64 epoch);
    void handleBytes(const QByteArray& bytes);
    void handleText(const QString& text);
    void handleMessage(const QJsonObject& message);
    void subscribeAnswered(const QJsonObject& reply);
    void handleEvent(const QJsonObject& message);
    std::optional<qint64> eventTime(const QJsonObject& message, const QJsonObject& data) const;
    void rememberEvent(const std::optional<QString>& id, std::optional<qint64> time);

    // Commands.
    [[nodiscard]] QCoro::Task<> runCommand(QueueCommand command, AsyncOutcome<bool> outcome);
    [[nodiscard]] QCoro::Task<Confirmation> confirm(QueueCommand command, qint64 generation,
                                                    qint64 startEventRevision);
    [[nodiscard]] QCoro::Task<> waitForConfirmation();
    void wakeConfirmation();
    bool matches(QueueCommand command) const;
    bool commandCurrent(qint64 generation) const;

    void pauseForNetwork();

    QueueGateway& gateway_;
    QueueSessionEnvironment env_;
    QueueState state_;
    std::optional<QString> account_;
    std::optional<QString> user_;
    qint64 generation_ = 0;

    std::unique_ptr<QueueSocket> socket_;
    qint64 socketEpoch_ = 0;
    std::optional<QString> subscribeId_;
    std::optional<QString> subscribeToken_;
    std::optional<QString> pingId_;
    bool pingSending_ = false;
    std::optional<QDateTime> lastPong_;
    std::deque<QString> eventIds_;
    std::optional<qint64> lastEventTime_;
    qint64 requestSequence_ = 0;
    bool authRetryUsed_ = false;

    qint64 revision_ = 0;
    qint64 eventRevision_ = 0;
    int reconnectAttempt_ = 0;
    int agentAttempt_ = 0;
    int syncAttempt_ = 0;
    qint64 freshRevision_ = -1;
    bool disposed_ = false;
    bool online_ = true;
    bool sleeping_ = false;

    std::unique_ptr<TimerHandle> connectDeadline_;
    std::unique_ptr<TimerHandle> fallbackSnapshot_;
    std::unique_ptr<TimerHandle> heartbeat_;
    std::unique_ptr<TimerHandle> pongDeadline_;
    std::unique_ptr<TimerHandle> reconnect_;
    std::unique_ptr<TimerHandle> agentRetry_;
    std::unique_ptr<TimerHandle> snapshotRetry_;
    std::unique_ptr<TimerHandle> confirmationTimer_;

    std::optional<AsyncOutcome<Done>> agentLookup_;
    std::optional<AsyncOutcome<Done>> snapshotRead_;
    std::optional<AsyncOutcome<Done>> freshRead_;
    std::optional<PendingCommand> command_;
    std::optional<AsyncOutcome<Done>> confirmationWake_;

    ListenerId nextListener_ = 1;
    std::map<ListenerId, std::function<void()>> listeners_;
    Lifetime lifetime_;
};

}  // namespace nembra
