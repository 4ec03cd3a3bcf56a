/*
 * Keeps one user's queue session in step with the server through socket events and snapshot reads,
 * and carries out queue commands. start() checks agent access; an agent gets a socket, and a
 * successful subscription leads to a fresh snapshot. State changes reach the listeners through
 * publish(). Work that resumes after a suspension compares counters: generation_ moves in stop(),
 * socketEpoch_ in closeSocket(), revision_ when a running snapshot becomes outdated,
 * eventRevision_ when an event is applied. Lifetime guards cover the case that the manager itself
 * is gone.
 */
#include "lib/features/queue/application/queue_session_manager.h"

#include <QJsonDocument>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/ordered_json.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/queue/domain/queue_session_reading.h"

namespace nembra {

namespace {

using std::chrono::milliseconds;

constexpr double kYearOneOffsetMicros = 62'167'219'200'000'000.0;

const QString kOperationFailed = QStringLiteral("Operation failed");
const QString kStatusNotReady = QStringLiteral("Queue status is not ready.");
const QString kAnotherPending = QStringLiteral("Another queue change is still pending.");
const QString kAgentCheckFailed = QStringLiteral("Unable to check queue access. Reconnecting…");
const QString kAgentCheckGaveUp =
    QStringLiteral("Queue access could not be checked. Check your connection or sign in again.");
const QString kSnapshotFailed =
    QStringLiteral("Queue status could not be refreshed. Check your connection or sign in again.");
const QString kCommandFailed =
    QStringLiteral("The queue change could not be confirmed. Check your connection and try again.");

// Takes the outcome by value, so that the waiting frame keeps its own copy after the manager has
// dropped the member.
QCoro::Task<> awaitDone(AsyncOutcome<std::monostate> outcome) {
    co_await outcome;
}

QCoro::Task<> completed() {
    co_return;
}

QCoro::Task<bool> refused(QString message) {
    throw QueueStateException(message);
    // Makes this function a coroutine, so that the exception reaches the caller on awaiting and
    // does not escape from the call itself.
    co_return false;
}

QCoro::Task<bool> awaitCommand(AsyncOutcome<bool> outcome) {
    const bool done = co_await outcome;
    co_return done;
}

DiagnosticState journalState(QueueConnection connection) {
    switch (connection) {
        case QueueConnection::connecting:
            return DiagnosticState::connecting;
        case QueueConnection::live:
            return DiagnosticState::live;
        case QueueConnection::reconnecting:
            return DiagnosticState::reconnecting;
        case QueueConnection::offline:
            return DiagnosticState::offline;
        case QueueConnection::error:
            return DiagnosticState::error;
    }
    return DiagnosticState::error;
}

// The key's value unless it is absent or null, else the fallback object's value of that key.
QJsonValue either(const QJsonObject& first, const QJsonObject& second, const QString& key) {
    const QJsonValue value = first.value(key);
    // Only an absent or null value falls back; an empty text or a zero is kept.
    return value.isUndefined() || value.isNull() ? second.value(key) : value;
}

std::optional<double> numberOf(const QJsonValue& value) {
    if (value.isDouble()) {
        return value.toDouble();
    }
    bool ok = false;
    // Numbers sent as text are accepted with blanks around them. Missing or empty text fails the
    // conversion and gives nothing.
    const double number = queueText(value).value_or(QString()).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

QString giveUpText(QueueCommand command) {
    QString what;
    switch (command) {
        case QueueCommand::login:
            what = QStringLiteral("the session start");
            break;
        case QueueCommand::logout:
            what = QStringLiteral("the session end");
            break;
        default:
            what = queueCommandName(command);
    }
    return QStringLiteral("The server has not confirmed ") + what +
           QStringLiteral(". The last confirmed state is still shown.");
}

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}  // namespace

QueueStateException::QueueStateException(const QString& message)
    : std::runtime_error(message.toStdString()) {}

QueueSessionManager::QueueSessionManager(QueueGateway& gateway, QueueSessionEnvironment environment)
    : gateway_(gateway), env_(std::move(environment)) {}

QueueSessionManager::~QueueSessionManager() {
    dispose();
}

QueueSessionManager::ListenerId QueueSessionManager::addListener(std::function<void()> listener) {
    // Ids only count up, so a late removal cannot hit a listener added afterwards.
    const ListenerId id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void QueueSessionManager::removeListener(ListenerId id) {
    listeners_.erase(id);
}

milliseconds QueueSessionManager::backoff(int attempt, double random) {
    // The steps are 1, 2, 4, 8, 16 and then 30 seconds, since 32 is capped. A random value from 0
    // to 1 spreads them by 20 percent either way: attempt 3 with 0.5 gives 8000 ms, attempt 7 with
    // 0 gives 24000 ms.
    const double seconds = std::min(std::pow(2.0, std::min(attempt, 5)), 30.0);
    return milliseconds(std::llround(seconds * 1000.0 * (0.8 + 0.4 * random)));
}

// --- Publishing and helpers -------------------------------------------------------------------

void QueueSessionManager::publish(const QueueState& next) {
    if (disposed_) {
        return;
    }
    // The journal entries compare the new state with the old one, so they have to come before the
    // assignment below.
    if (next.connection != state_.connection) {
        env_.journal.record(DiagnosticEvent::queueConnection,
                            {.state = journalState(next.connection)});
    }
    if (next.stale != state_.stale || next.hydrated != state_.hydrated) {
        env_.journal.record(
            DiagnosticEvent::queueSnapshot,
            {.result = next.stale ? DiagnosticResult::incomplete : DiagnosticResult::succeeded});
    }
    state_ = next;
    // Iterates over a copy, because a listener may add or remove listeners. One removed during the
    // round is still called in it.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) {
        listener();
    }
}

void QueueSessionManager::publishChanges(const QueueState::Changes& changes) {
    publish(state_.copyWith(changes));
}

bool QueueSessionManager::current(qint64 generation) const {
    // Work that resumes while the network is away or the machine sleeps is dropped too;
    // commandCurrent() is the laxer test for commands.
    return !disposed_ && generation == generation_ && bound() && awakeOnline();
}

bool QueueSessionManager::socketCurrent(qint64 generation, qint64 epoch) const {
    return current(generation) && epoch == socketEpoch_;
}

QString QueueSessionManager::requestId(const QString& kind) {
    ++requestSequence_;
    // The third request of generation 2, if it is a ping, reads "queue-2-3-ping". stop() leaves
    // the sequence running.
    return QStringLiteral("queue-%1-%2-%3").arg(generation_).arg(requestSequence_).arg(kind);
}

void QueueSessionManager::warn(const QString& message, const QString& operation,
                               const std::exception& error) {
    env_.log.write(LogSeverity::warning, LogSource::queue, message,
                   {.error = error, .operation = operation});
}

void QueueSessionManager::launch(QCoro::Task<> task) {
    // The work runs on by itself; its outcome is observed through the manager's state.
    Q_UNUSED(task);
}

// --- Lifecycle --------------------------------------------------------------------------------

void QueueSessionManager::start(QString accountId, QString userId) {
    if (disposed_ || (account_ == accountId && user_ == userId)) {
        return;
    }
    // Ends the previous user's work first: its generation is over before the new ids are set.
    stop();
    account_ = std::move(accountId);
    user_ = std::move(userId);
    publish(QueueState{}.copyWith({
        .connection = awakeOnline() ? QueueConnection::connecting : QueueConnection::offline,
        .online = awakeOnline(),
    }));
    // Without a network the check waits; handleResume() starts it later, because isAgent is still
    // unset.
    if (awakeOnline()) {
        launch(checkAgent());
    }
}

void QueueSessionManager::stop() {
    // Work that is still suspended sees the new generation when it resumes and applies nothing.
    ++generation_;
    account_.reset();
    user_.reset();
    closeSocket();
    fallbackSnapshot_.reset();
    agentRetry_.reset();
    snapshotRetry_.reset();
    reconnect_.reset();
    // Dropping these entries does not strand their waiters: the running coroutines hold copies of
    // the outcomes and resolve them when they end.
    agentLookup_.reset();
    snapshotRead_.reset();
    freshRead_.reset();
    command_.reset();
    // Releases a command that waits for confirmation; it finds its generation over and resolves to
    // false.
    wakeConfirmation();
    revision_ = 0;
    eventRevision_ = 0;
    reconnectAttempt_ = 0;
    agentAttempt_ = 0;
    syncAttempt_ = 0;
    authRetryUsed_ = false;
    lastEventTime_.reset();
    lastPong_.reset();
    eventIds_.clear();
    publish(QueueState{}.copyWith({.online = awakeOnline()}));
}

void QueueSessionManager::suspend() {
    // Leaves online_ alone, so that handleResume() still knows whether there is a network to
    // return to.
    sleeping_ = true;
    pauseForNetwork();
}

void QueueSessionManager::handleResume() {
    sleeping_ = false;
    if (!online_ || !bound() || disposed_) {
        return;
    }
    publishChanges({.online = true});
    // Access was never settled, so the check starts over with its retries restored. A known
    // non-agent needs neither a socket nor a snapshot.
    if (!state_.isAgent) {
        agentAttempt_ = 0;
        launch(checkAgent());
        return;
    }
    if (!*state_.isAgent) {
        return;
    }
    // A socket that is not live, has never answered a ping or has been quiet for kResumeSilence is
    // replaced, as it may have died unnoticed during the sleep.
    const bool silent = state_.connection != QueueConnection::live || !lastPong_ ||
                        lastPong_->msecsTo(env_.clock.now()) >= kResumeSilence.count();
    if (silent) {
        // Outdates a snapshot that began before the pause, so that the fresh read below is the one
        // applied.
        ++revision_;
        syncAttempt_ = 0;
        openSocket();
        launch(reconcile(true));
        return;
    }
    // A connection that still seems live is only tested; without a pong in time the ping's
    // deadline ends in socketLost().
    ping();
    if (!state_.stale && state_.hydrated) {
        return;
    }
    syncAttempt_ = 0;
    launch(reconcile(true));
}

void QueueSessionManager::networkChanged(bool online) {
    const bool changed = online != online_;
    online_ = online;
    if (online) {
        // Runs on each online report, even a repeated one, while going offline acts only on a
        // change.
        if (!sleeping_ && bound()) {
            handleResume();
        }
    } else if (changed) {
        pauseForNetwork();
    }
}

void QueueSessionManager::pauseForNetwork() {
    // A snapshot still under way must not clear the stale mark set below.
    ++revision_;
    closeSocket();
    reconnect_.reset();
    agentRetry_.reset();
    snapshotRetry_.reset();
    fallbackSnapshot_.reset();
    // Lets a command notice the pause now and not at the end of its confirmation timer.
    wakeConfirmation();
    // Session and agent access are kept, so the last known state stays on show, marked stale.
    publishChanges({.connection = QueueConnection::offline, .stale = true, .online = false});
}

void QueueSessionManager::dispose() {
    if (disposed_) {
        return;
    }
    // Comes before the flag, because publish() does nothing once disposed_ is set; the listeners
    // get the empty state as their last one.
    stop();
    disposed_ = true;
    listeners_.clear();
}

// --- Agent access and snapshots ---------------------------------------------------------------

QCoro::Task<> QueueSessionManager::checkAgent() {
    // A check already running is shared, so parallel callers cause one lookup.
    if (agentLookup_) {
        return awaitDone(*agentLookup_);
    }
    if (!awakeOnline() || !bound()) {
        return completed();
    }
    AsyncOutcome<Done> outcome;
    // Stored before the launch: the coroutine runs at once and may finish there, clearing the
    // entry. Stored afterwards, a finished lookup would block later checks.
    agentLookup_ = outcome;
    launch(runAgentCheck(outcome));
    return awaitDone(outcome);
}

QCoro::Task<> QueueSessionManager::runAgentCheck(AsyncOutcome<Done> outcome) {
    const LifetimeGuard alive = lifetime_.guard();
    const qint64 generation = generation_;
    // Copied, because stop() can clear the ids while the lookup is suspended.
    const QString account = *account_;
    const QString user = *user_;
    std::optional<bool> agent;
    std::exception_ptr failure;
    try {
        agent = co_await gateway_.isQueueAgent(account, user);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        // Waiters are released on this path too, but through the local outcome only, as the
        // members are gone.
        outcome.resolve({});
        co_return;
    }
    // After a stop and a new start the entry may belong to a later lookup, which must stay.
    if (agentLookup_ && agentLookup_->sameAs(outcome)) {
        agentLookup_.reset();
    }
    // Tests that there was an answer, not what it says; a plain "no" is published as well.
    if (agent) {
        if (current(generation)) {
            agentAttempt_ = 0;
            publishChanges({.isAgent = *agent, .clearError = true});
            if (*agent) {
                // Covers a socket that is slow to subscribe: the state is then read through the
                // gateway. A successful subscription cancels this timer.
                fallbackSnapshot_ = env_.timers.singleShot(kFallbackSnapshot, [this, generation] {
                    if (current(generation)) {
                        launch(readSnapshot());
                    }
                });
                openSocket();
            }
        }
    } else {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            warn(kOperationFailed, QStringLiteral("queue_session_manager._checkAgent"), error);
        }
        if (current(generation)) {
            publishChanges({.connection = QueueConnection::error, .error = kAgentCheckFailed});
            // The first failure and kRetryLimit retries are allowed; after that the final text
            // stands and no timer is set. A later handleResume() starts counting again.
            if (agentAttempt_ >= kRetryLimit) {
                publishChanges({.error = kAgentCheckGaveUp});
            } else {
                agentRetry_ = env_.timers.singleShot(
                    backoff(agentAttempt_, env_.random()), [this, generation] {
                        // Does not ask for the network, because checkAgent() tests that itself.
                        if (!disposed_ && generation == generation_ && bound()) {
                            launch(checkAgent());
                        }
                    });
                ++agentAttempt_;
            }
        }
    }
    outcome.resolve({});
}

QCoro::Task<> QueueSessionManager::reconcile(bool fresh) {
    if (!awakeOnline() || state_.isAgent != true || !bound()) {
        return completed();
    }
    // A plain request is content with a read that is already running; a fresh one needs a read
    // that starts after the latest change.
    if (!fresh) {
        return readSnapshot();
    }
    // A fresh read queued for this same revision already covers the request.
    if (freshRead_ && freshRevision_ == revision_) {
        return awaitDone(*freshRead_);
    }
    freshRevision_ = revision_;
    // Otherwise the new read queues behind the last one. Say a snapshot runs at revision 4 and an
    // event makes it 5: the fresh read waits for that snapshot, a second request at 5 joins it,
    // and one at 6 queues behind it.
    const std::optional<AsyncOutcome<Done>> before = freshRead_ ? freshRead_ : snapshotRead_;
    AsyncOutcome<Done> outcome;
    freshRead_ = outcome;
    launch(runFreshRead(outcome, before));
    return awaitDone(outcome);
}

QCoro::Task<> QueueSessionManager::runFreshRead(AsyncOutcome<Done> outcome,
                                                std::optional<AsyncOutcome<Done>> before) {
    const LifetimeGuard alive = lifetime_.guard();
    const qint64 generation = generation_;
    if (before) {
        // Reading earlier would only join the running snapshot, which may predate the change that
        // asked for this read.
        co_await *before;
    }
    // The guard comes first, since current() reads members.
    if (alive && current(generation)) {
        co_await readSnapshot();
    }
    if (alive && freshRead_ && freshRead_->sameAs(outcome)) {
        freshRead_.reset();
    }
    outcome.resolve({});
}

QCoro::Task<> QueueSessionManager::readSnapshot() {
    if (snapshotRead_) {
        return awaitDone(*snapshotRead_);
    }
    AsyncOutcome<Done> outcome;
    // Stored before the launch for the same reason as in checkAgent().
    snapshotRead_ = outcome;
    launch(runSnapshot(outcome));
    return awaitDone(outcome);
}

QCoro::Task<> QueueSessionManager::runSnapshot(AsyncOutcome<Done> outcome) {
    const LifetimeGuard alive = lifetime_.guard();
    const qint64 generation = generation_;
    // Noted before the request, to tell afterwards whether something newer arrived meanwhile.
    const qint64 revision = revision_;
    // This read takes the place of a retry that was still waiting.
    snapshotRetry_.reset();
    const QString account = account_.value_or(QString());
    const QString user = user_.value_or(QString());
    std::optional<QueueSessionState> reading;
    std::exception_ptr failure;
    try {
        const QJsonValue data = co_await gateway_.getQueueSessionState(account, user);
        reading = parseQueueSession(data, env_.clock.now());
        // An answer without a usable status counts as a failure, so that it marks the state stale
        // and is retried.
        if (reading->status == u"unknown") {
            throw std::runtime_error("Unknown queue state");
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        outcome.resolve({});
        co_return;
    }
    if (snapshotRead_ && snapshotRead_->sameAs(outcome)) {
        snapshotRead_.reset();
    }
    // If the read began at revision 7 and an event has since made it 8, the answer may be older
    // than the event and is not applied.
    const bool applicable = current(generation) && revision == revision_;
    if (!failure && applicable) {
        ++revision_;
        const QueueSessionState session = mergeQueueSession(state_.session, *reading);
        publishChanges({.hydrated = true,
                        .stale = false,
                        .session = session,
                        .clearError = !state_.pending.has_value()});
        // An active session without a start time is incomplete, so it is published but read again
        // after a backoff. A complete one restores the retries.
        if (session.isActive() && !session.startedAt) {
            scheduleSnapshotRetry();
        } else {
            syncAttempt_ = 0;
        }
    } else if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            warn(kOperationFailed, QStringLiteral("queue_session_manager._readSnapshot"), error);
        }
        // The failure of an outdated read is logged but leaves the published state alone.
        if (applicable) {
            publishChanges({.stale = true, .error = kSnapshotFailed});
            scheduleSnapshotRetry();
        }
    }
    outcome.resolve({});
}

void QueueSessionManager::scheduleSnapshotRetry() {
    // At the limit no further timer is set; a resume, an applied event or a complete snapshot can
    // reset the count.
    if (syncAttempt_ >= kRetryLimit || !awakeOnline()) {
        return;
    }
    const qint64 generation = generation_;
    snapshotRetry_ =
        env_.timers.singleShot(backoff(syncAttempt_, env_.random()), [this, generation] {
            if (!disposed_ && generation == generation_ && bound()) {
                launch(reconcile());
            }
        });
    ++syncAttempt_;
}

// --- The socket -------------------------------------------------------------------------------

void QueueSessionManager::openSocket() {
    // Without an endpoint no socket is opened, and the fallback snapshot is what fills the state.
    if (!env_.endpoint || !awakeOnline() || state_.isAgent != true || !bound()) {
        return;
    }
    reconnect_.reset();
    closeSocket();
    const qint64 generation = generation_;
    // Must be read after closeSocket(), which moves the epoch; an earlier value would make this
    // attempt outdated from the start.
    const qint64 epoch = socketEpoch_;
    publishChanges({.connection = state_.hydrated ? QueueConnection::reconnecting
                                                  : QueueConnection::connecting});
    // Spans the token read, the connection and the subscribe reply together; success or
    // closeSocket() cancels it.
    connectDeadline_ = env_.timers.singleShot(kConnectDeadline, [this, generation, epoch] {
        if (socketCurrent(generation, epoch)) {
            socketLost();
        }
    });
    launch(runOpen(generation, epoch));
}

QCoro::Task<> QueueSessionManager::runOpen(qint64 generation, qint64 epoch) {
    const LifetimeGuard alive = lifetime_.guard();
    try {
        const QString token = co_await gateway_.readQueueToken();
        if (!alive || !socketCurrent(generation, epoch)) {
            co_return;
        }
        // Registered before the token is first sent, so that log entries written from then on can
        // be redacted.
        env_.log.redactor().registerSecrets({token});
        const QUrl endpoint = *env_.endpoint;
        std::unique_ptr<QueueSocket> socket = co_await env_.connect(endpoint);
        // The connection came too late and socket_ may belong to another attempt, so this one is
        // closed here, where its only owner is.
        if (!alive || !socketCurrent(generation, epoch)) {
            try {
                socket->close();
            } catch (const std::exception& error) {
                if (alive) {
                    warn(QStringLiteral("Socket close failed"), QStringLiteral("close"), error);
                }
            }
            co_return;
        }
        socket_ = std::move(socket);
        // Set before listening and sending, because the reply is recognised by this id.
        subscribeId_ = requestId(QStringLiteral("subscribe"));
        subscribeToken_ = token;
        // Wraps each callback so that it runs only while this socket is the current one; a late
        // report from an old socket cannot tear down its successor.
        const auto acting = [this, generation, epoch, alive](auto action) {
            return [this, generation, epoch, alive, action](const auto&... args) {
                if (alive && socketCurrent(generation, epoch)) {
                    action(args...);
                }
            };
        };
        socket_->listen({
            .text = acting([this](const QString& text) { handleText(text); }),
            .bytes = acting([this](const QByteArray& bytes) { handleBytes(bytes); }),
            .error = acting([this](const QString& error) {
                env_.log.error(LogSource::queue, QStringLiteral("socket"), error);
                socketLost();
            }),
            .ended = acting([this] { socketLost(); }),
        });
        const OrderedJson subscribe = OrderedJson::Object{
            {"action", "subscribe"},
            {"request_id", *subscribeId_},
            {"auth_token", token},
            {"data",
             OrderedJson::Object{{"account_id", *account_}, {"binding", "qubicle.recipient"}}},
        };
        socket_->send(subscribe.compact());
    } catch (const std::exception& error) {
        if (!alive) {
            co_return;
        }
        warn(kOperationFailed, QStringLiteral("queue_session_manager._openSocket"), error);
        // A failure of an attempt that has been replaced is only logged, as the newer attempt has
        // its own deadline and reconnect.
        if (socketCurrent(generation, epoch)) {
            socketLost();
        }
    }
}

void QueueSessionManager::closeSocket() {
    connectDeadline_.reset();
    heartbeat_.reset();
    pongDeadline_.reset();
    subscribeId_.reset();
    pingId_.reset();
    pingSending_ = false;
    // Taken out of the member first, so that socket_ is already empty if closing leads back into
    // the manager.
    if (std::unique_ptr<QueueSocket> socket = std::move(socket_)) {
        // Silences the socket, so that closing it on purpose is not reported as a loss.
        socket->listen({});
        try {
            socket->close();
        } catch (const std::exception& error) {
            warn(QStringLiteral("Socket close failed"), QStringLiteral("close"), error);
        }
    }
    // Moves even when there was no socket, which also invalidates an attempt that is still reading
    // its token or connecting.
    ++socketEpoch_;
}

void QueueSessionManager::socketLost() {
    // Read before the new connection state is published, which would overwrite it.
    const bool wasLive = state_.connection == QueueConnection::live;
    closeSocket();
    if (!bound() || !awakeOnline()) {
        return;
    }
    publishChanges({.connection = QueueConnection::reconnecting,
                    .stale = wasLive ? std::optional<bool>(true) : std::nullopt});
    // Events may be missed from here on, so the state is read at once through the gateway. A
    // connection that was not yet live had delivered none.
    if (wasLive) {
        ++revision_;
        launch(reconcile(true));
    }
    const qint64 generation = generation_;
    // Reconnecting has no limit on attempts; the backoff levels out near 30 seconds until a
    // subscription succeeds.
    reconnect_ =
        env_.timers.singleShot(backoff(reconnectAttempt_, env_.random()), [this, generation] {
            if (current(generation)) {
                openSocket();
            }
        });
    ++reconnectAttempt_;
}

QCoro::Task<> QueueSessionManager::renewSubscription() {
    const LifetimeGuard alive = lifetime_.guard();
    const qint64 generation = generation_;
    const std::optional<QString> token = subscribeToken_;
    // Moves the epoch and drops the connect deadline, so the renewal below is checked against the
    // generation alone.
    closeSocket();
    try {
        if (token) {
            const QString refused = *token;
            // Passes the refused token along, so that the gateway knows which one to replace.
            co_await gateway_.renewQueueToken(refused);
        }
        if (alive && current(generation)) {
            openSocket();
        }
    } catch (const std::exception& error) {
        if (!alive) {
            co_return;
        }
        warn(kOperationFailed, QStringLiteral("queue_session_manager._renewSubscription"), error);
        if (current(generation)) {
            socketLost();
        }
    }
}

void QueueSessionManager::ping() {
    // One ping at a time: pingSending_ covers the time until the token is read and the ping sent,
    // pingId_ the wait for its pong.
    if (state_.connection != QueueConnection::live || !socket_ || pingId_ || pingSending_ ||
        !awakeOnline()) {
        return;
    }
    pingSending_ = true;
    launch(runPing(generation_, socketEpoch_));
}

QCoro::Task<> QueueSessionManager::runPing(qint64 generation, qint64 epoch) {
    const LifetimeGuard alive = lifetime_.guard();
    try {
        const QString token = co_await gateway_.readQueueToken();
        if (!alive) {
            co_return;
        }
        if (socketCurrent(generation, epoch) && socket_) {
            env_.log.redactor().registerSecrets({token});
            const QString id = requestId(QStringLiteral("ping"));
            pingId_ = id;
            pongDeadline_ = env_.timers.singleShot(kPongDeadline, [this, generation, epoch, id] {
                // The id is compared so that only this ping, still unanswered, can bring the
                // connection down.
                if (socketCurrent(generation, epoch) && pingId_ == id) {
                    socketLost();
                }
            });
            const OrderedJson ping =
                OrderedJson::Object{{"action", "ping"}, {"request_id", id}, {"auth_token", token}};
            socket_->send(ping.compact());
        }
    } catch (const std::exception& error) {
        if (!alive) {
            co_return;
        }
        warn(kOperationFailed, QStringLiteral("queue_session_manager._ping"), error);
        if (socketCurrent(generation, epoch)) {
            socketLost();
        }
    }
    // After a socket change the flag belongs to the new socket: closeSocket() has cleared it, and
    // a newer ping may have set it again.
    if (alive && epoch == socketEpoch_) {
        pingSending_ = false;
    }
}

void QueueSessionManager::handleBytes(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // A frame with broken text is logged and dropped; the connection stays up.
    if (decoder.hasError()) {
        warn(kOperationFailed, QStringLiteral("queue_session_manager._message"),
             std::runtime_error("The frame is not UTF-8."));
        return;
    }
    handleText(text);
}

void QueueSessionManager::handleText(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        warn(kOperationFailed, QStringLiteral("queue_session_manager._message"),
             std::runtime_error(error.errorString().toStdString()));
        return;
    }
    // JSON that is not an object gives an empty one here, which has no action and is ignored.
    handleMessage(document.object());
}

void QueueSessionManager::handleMessage(const QJsonObject& message) {
    const std::optional<QString> action = queueText(message.value(u"action"));
    if (action == u"event") {
        // Events before the subscription is confirmed are skipped; the fresh read that follows the
        // confirmation makes up for them.
        if (state_.connection == QueueConnection::live) {
            handleEvent(message);
        }
        return;
    }
    if (action != u"reply") {
        return;
    }
    const std::optional<QString> id = queueText(message.value(u"request_id"));
    // The test for an id is needed because two empty optionals compare equal: a reply without one
    // would match whenever no subscription is pending.
    if (id && subscribeId_ == id) {
        // Cleared first, so that a second reply with the same id is not handled again.
        subscribeId_.reset();
        subscribeAnswered(message);
    } else if (id && pingId_ == id &&
               queueText(queueMap(message.value(u"data")).value(u"response")) == u"pong") {
        pingId_.reset();
        pongDeadline_.reset();
        // handleResume() measures the silence of the connection from this moment.
        lastPong_ = env_.clock.now();
    }
}

void QueueSessionManager::subscribeAnswered(const QJsonObject& reply) {
    const QString status = queueText(reply.value(u"status")).value_or(QString());
    if (status == u"success") {
        connectDeadline_.reset();
        fallbackSnapshot_.reset();
        reconnectAttempt_ = 0;
        authRetryUsed_ = false;
        // A snapshot begun before the subscription may lack changes whose events were not
        // delivered, so it is outdated here and a fresh one is read below.
        ++revision_;
        // Has to come before ping(), which does nothing unless the connection is live.
        publishChanges({.connection = QueueConnection::live});
        heartbeat_ = env_.timers.repeating(kHeartbeat, [this] { ping(); });
        ping();
        launch(reconcile(true));
        return;
    }
    const QString lowered = compact(reply).toLower();
    // Looks for these marks anywhere in the reply, whatever their case. A false match costs one
    // token renewal, since the flag below allows no second one before the next successful
    // subscription or a stop.
    const bool authLike = lowered.contains(u"401") || lowered.contains(u"403") ||
                          lowered.contains(u"auth") || lowered.contains(u"token");
    // The reply may echo the token, so only its status and the verdict reach the log.
    env_.log.write(LogSeverity::warning, LogSource::queue,
                   QStringLiteral("Queue subscribe refused"),
                   {.error = QStringLiteral("status \"%1\", %2")
                                 .arg(status.left(40), authLike ? QStringLiteral("authentication")
                                                                : QStringLiteral("other reason")),
                    .operation = QStringLiteral("queue_session_manager._message")});
    if (authLike && !authRetryUsed_) {
        authRetryUsed_ = true;
        launch(renewSubscription());
    } else {
        socketLost();
    }
}

std::optional<qint64> QueueSessionManager::eventTime(const QJsonObject& message,
                                                     const QJsonObject& data) const {
    // Microseconds are preferred; the event's data is asked before the message around it.
    if (std::optional<double> micros =
            numberOf(either(data, message, QStringLiteral("msg_timestamp_micro")))) {
        double value = *micros;
        // Values from the offset upwards are moved down to the Unix epoch, smaller ones are taken
        // as they are: 62,167,219,201,000,000 becomes 1,000,000, one second after it.
        if (value >= kYearOneOffsetMicros) {
            value -= kYearOneOffsetMicros;
        }
        // Zero, negative and non-finite values fall through to event_timestamp, whose milliseconds
        // are scaled to microseconds to stay comparable.
        if (std::isfinite(value) && value > 0) {
            return static_cast<qint64>(std::trunc(value));
        }
    }
    const std::optional<QDateTime> time =
        queueLoginTime(either(data, message, QStringLiteral("event_timestamp")), env_.clock.now());
    return time ? std::optional<qint64>(time->toMSecsSinceEpoch() * 1000) : std::nullopt;
}

void QueueSessionManager::rememberEvent(const std::optional<QString>& id,
                                        std::optional<qint64> time) {
    // Id and time are kept independently, as an event may lack either one. Beyond
    // kRememberedEvents the oldest id is forgotten.
    if (id) {
        eventIds_.push_back(*id);
        if (eventIds_.size() > static_cast<std::size_t>(kRememberedEvents)) {
            eventIds_.pop_front();
        }
    }
    if (time) {
        lastEventTime_ = time;
    }
}

void QueueSessionManager::handleEvent(const QJsonObject& message) {
    const QJsonObject data = queueMap(message.value(u"data"));
    // Compared as JSON values, so a missing field or one of another type refuses the event.
    if (data.value(u"account_id") != QJsonValue(*account_) ||
        data.value(u"recipient_id") != QJsonValue(*user_)) {
        return;
    }
    const QString binding = QStringLiteral("qubicle.recipient");
    // One of the three marks is enough to accept the event.
    if (queueText(data.value(u"event_category")) != u"qubicle-recipient" &&
        queueText(message.value(u"subscribed_key")) != binding &&
        queueText(data.value(u"subscribed_key")) != binding) {
        return;
    }
    QJsonValue nameValue = data.value(u"event_name");
    if (nameValue.isUndefined() || nameValue.isNull()) {
        nameValue = message.value(u"name");
    }
    const QString name = queueWord(queueText(nameValue).value_or(QString()));
    if (name == u"pause" || name == u"resume") {
        // Returns before the event is remembered, so it does not move the last event time either.
        return;
    }
    const std::optional<QString> id = queueText(either(data, message, QStringLiteral("msg_id")));
    if (id && std::find(eventIds_.begin(), eventIds_.end(), *id) != eventIds_.end()) {
        return;
    }
    const std::optional<qint64> time = eventTime(message, data);
    // Only strictly older events are dropped, because different events can carry the same time.
    if (time && lastEventTime_ && *time < *lastEventTime_) {
        return;
    }

    const QueueSessionState parsed = parseQueueSession(data, env_.clock.now());
    QueueSessionState reading = parsed;
    if (name == u"delete") {
        reading = QueueSessionState::loggedOut();
    } else if (name == u"ready" || name == u"away") {
        // The name decides the status here; from the data only the start time and the away reason
        // are kept.
        reading = {.status = name,
                   .startedAt = parsed.startedAt,
                   .availability = name,
                   .awayReason = parsed.awayReason};
    } else if (name == u"external_call_start" || name == u"delivered") {
        reading.status = QStringLiteral("on_a_call");
    } else if (name == u"external_call_end" || name == u"hangup") {
        // The end of a call does not say what follows when the data has no status or still reports
        // the call, so the server is asked. eventRevision_ stays, as no state was applied.
        if (parsed.status == u"unknown" || parsed.status == u"on_a_call") {
            rememberEvent(id, time);
            ++revision_;
            launch(reconcile(true));
            return;
        }
    } else if (name != u"create" && parsed.status == u"unknown") {
        // Nothing in such an event can be applied. A "create" without a known status goes on, and
        // leads to a fresh read below.
        return;
    }

    rememberEvent(id, time);
    ++revision_;
    // Counts applied events only; confirm() uses it to tell a state reported after the command
    // from one that was there before.
    ++eventRevision_;
    const QueueSessionState session = mergeQueueSession(state_.session, reading, name == u"create");
    const bool unknown = session.status == u"unknown";
    publishChanges({.hydrated = true,
                    .stale = unknown,
                    .session = session,
                    .clearError = !state_.pending.has_value()});
    // The event supplied what a pending retry was meant to fetch, so the retry is dropped.
    if (!unknown && (!session.isActive() || session.startedAt)) {
        snapshotRetry_.reset();
        syncAttempt_ = 0;
    }
    if ((session.isActive() && !session.startedAt) || unknown) {
        launch(reconcile(true));
    }
    // Comes after publishing, so that a waiting confirm() finds the new state.
    wakeConfirmation();
}

// --- Commands ---------------------------------------------------------------------------------

QCoro::Task<bool> QueueSessionManager::command(QueueCommand command) {
    if (command_) {
        // Asking for the same command again joins the one under way; a different one is refused
        // until that ends.
        return command_->command == command ? awaitCommand(command_->outcome)
                                            : refused(kAnotherPending);
    }
    if (!state_.canAct()) {
        return refused(kStatusNotReady);
    }
    AsyncOutcome<bool> outcome;
    command_ = PendingCommand{command, outcome};
    launch(runCommand(command, outcome));
    return awaitCommand(outcome);
}

bool QueueSessionManager::commandCurrent(qint64 generation) const {
    // Does not ask for the network, unlike current(), so a command cut off by a lost connection
    // can still report its failure.
    return !disposed_ && generation == generation_ && bound();
}

bool QueueSessionManager::matches(QueueCommand command) const {
    const QueueSessionState& session = state_.session;
    switch (command) {
        case QueueCommand::login:
            // An active session without a start time does not confirm a login yet.
            return session.isActive() && session.startedAt.has_value();
        case QueueCommand::logout:
            return session.status == u"not_logged_in";
        case QueueCommand::ready:
            return session.status == u"ready";
        case QueueCommand::away:
            return session.status == u"away";
    }
    return false;
}

QCoro::Task<> QueueSessionManager::runCommand(QueueCommand command, AsyncOutcome<bool> outcome) {
    const LifetimeGuard alive = lifetime_.guard();
    env_.journal.record(DiagnosticEvent::queueCommand, {.result = DiagnosticResult::started});
    const qint64 generation = generation_;
    // Noted before the request is sent, so that an event overtaking the gateway's answer still
    // counts as confirmation.
    const qint64 startEventRevision = eventRevision_;
    // A snapshot begun before the command would show the old status, so it must not be applied.
    ++revision_;
    publishChanges({.pending = command, .clearError = true});

    const QString account = *account_;
    const QString user = *user_;
    std::optional<Confirmation> confirmation;
    std::exception_ptr failure;
    try {
        if (command == QueueCommand::login || command == QueueCommand::logout) {
            co_await gateway_.setQueueSession(account, command == QueueCommand::login, user);
        } else {
            const QString status = queueCommandName(command);
            co_await gateway_.setQueueStatus(account, status, user);
        }
        if (alive) {
            confirmation = co_await confirm(command, generation, startEventRevision);
            if (confirmation == Confirmation::gaveUp) {
                // Joins the path of a failed request, so both are logged, published and reported
                // below in one place.
                throw QueueStateException(giveUpText(command));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        outcome.resolve(false);
        co_return;
    }
    // After a stop the entry may already hold a later command, which must stay.
    if (command_ && command_->outcome.sameAs(outcome)) {
        command_.reset();
    }
    const bool stillCurrent = commandCurrent(generation);
    bool failureRecorded = false;
    if (failure) {
        // The manager's own refusals are shown with their text; other errors show this general
        // one, and their details go to the log.
        QString text = kCommandFailed;
        try {
            std::rethrow_exception(failure);
        } catch (const QueueStateException& refusal) {
            text = refusal.message();
            env_.log.error(LogSource::queue, QStringLiteral("queue_session_manager.command"),
                           refusal);
        } catch (const std::exception& error) {
            env_.log.error(LogSource::queue, QStringLiteral("queue_session_manager.command"),
                           error);
        }
        if (stillCurrent) {
            env_.journal.record(DiagnosticEvent::queueCommand,
                                {.result = DiagnosticResult::failed});
            failureRecorded = true;
            publishChanges({.error = text});
            // Callers get the same text that the state shows, not the underlying error.
            failure = std::make_exception_ptr(QueueStateException(text));
        }
    }
    if (stillCurrent) {
        if (!failureRecorded) {
            env_.journal.record(DiagnosticEvent::queueCommand,
                                {.result = DiagnosticResult::succeeded});
        }
        publishChanges({.clearPending = true});
    }
    if (stillCurrent && failure) {
        outcome.fail(failure);
    } else {
        // Cut off by a stop, a sign-out or disposal: not done, whatever came before.
        outcome.resolve(stillCurrent && confirmation == Confirmation::confirmed);
    }
}

QCoro::Task<QueueSessionManager::Confirmation> QueueSessionManager::confirm(
    QueueCommand command, qint64 generation, qint64 startEventRevision) {
    const LifetimeGuard alive = lifetime_.guard();
    if (!commandCurrent(generation)) {
        co_return Confirmation::notCurrent;
    }
    // A matching state is not enough, as it may date from before the command; an event must have
    // been applied since.
    if (eventRevision_ != startEventRevision && matches(command)) {
        co_return Confirmation::confirmed;
    }
    for (int pass = 0; pass < kConfirmationPasses; ++pass) {
        // Each pass gives events a chance first and then reads a snapshot, so at most
        // kConfirmationPasses reads are asked for.
        co_await waitForConfirmation();
        if (!alive || !commandCurrent(generation)) {
            co_return Confirmation::notCurrent;
        }
        if (eventRevision_ != startEventRevision && matches(command)) {
            co_return Confirmation::confirmed;
        }
        // Without a network neither an event nor a snapshot can confirm the command.
        if (!awakeOnline()) {
            co_return Confirmation::gaveUp;
        }
        co_await reconcile(true);
        if (!alive || !commandCurrent(generation)) {
            co_return Confirmation::notCurrent;
        }
        // A snapshot that failed leaves or sets the stale mark, so an old matching state is not
        // taken for a confirmation.
        if (!state_.stale && matches(command)) {
            co_return Confirmation::confirmed;
        }
    }
    co_return Confirmation::gaveUp;
}

QCoro::Task<> QueueSessionManager::waitForConfirmation() {
    AsyncOutcome<Done> wake;
    // One slot is enough: command() admits one command at a time, and stop() wakes the waiting one
    // before another can start.
    confirmationWake_ = wake;
    confirmationTimer_ = env_.timers.singleShot(kConfirmationWait, [this] { wakeConfirmation(); });
    co_await wake;
}

void QueueSessionManager::wakeConfirmation() {
    confirmationTimer_.reset();
    // Emptied before resolving, because the resumed confirm() may store its next wait here. With
    // nobody waiting, this does nothing.
    if (std::optional<AsyncOutcome<Done>> wake = std::exchange(confirmationWake_, std::nullopt)) {
        wake->resolve({});
    }
}

}  // namespace nembra
