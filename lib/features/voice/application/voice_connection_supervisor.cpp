/*
 * Turns voice state changes, network reports, sleep, wake, liveness ticks and timeouts into at
 * most one waiting or running reconnect. Most inputs first pass what they learned to the voice
 * service, whose state then decides whether recovery is allowed. evaluate() picks the next step
 * from that state, scheduleRecovery() holds the timer, and recover() awaits the reconnect and then
 * evaluates again or plans a retry. forceRecovery_ remembers a needed reconnect across calls,
 * sleep and offline spells, when no timer may run.
 */
#include "lib/features/voice/application/voice_connection_supervisor.h"

#include <algorithm>
#include <array>

#include "lib/core/diagnostics/app_log.h"

namespace nembra {
namespace {

// Member names in declaration order, as the log lines carry them.
template <std::size_t N>
QString memberName(const std::array<const char*, N>& names, auto member) {
    // The arrays must follow the enums' declaration order; a value beyond the array makes at()
    // throw std::out_of_range.
    return QString::fromLatin1(names.at(static_cast<std::size_t>(member)));
}

QString memberName(VoiceConnectionPhase phase) {
    static constexpr std::array names{"notConfigured", "connecting", "registered", "reconnecting",
                                      "offline",       "suspended",  "failed"};
    return memberName(names, phase);
}

QString memberName(VoiceRegistrationPhase phase) {
    static constexpr std::array names{"idle", "connecting", "registered", "unregistered", "failed"};
    return memberName(names, phase);
}

QString memberName(VoiceTransportPhase phase) {
    static constexpr std::array names{"idle", "connecting", "connected", "disconnected"};
    return memberName(names, phase);
}

const QString kRecoveryOperation = QStringLiteral("recovery");

}  // namespace

VoiceConnectionSupervisor::VoiceConnectionSupervisor(VoiceService& voiceService,
                                                     NetworkAvailability& network, Clock& clock,
                                                     TimerSource& timers, AppLog& log)
    : voiceService_(&voiceService), clock_(clock), timers_(timers), log_(log) {
    // Both subscriptions begin before start(). Until then evaluate() returns at once, but network
    // reports already reach the voice service.
    stateSubscription_ = voiceService.addStateListener([this] { evaluate(); });
    networkSubscription_ = network.subscribe(
        [this](bool available) { networkChanged(available); },
        [this](std::exception_ptr failure) { networkFailed(std::move(failure)); });
}

VoiceConnectionSupervisor::~VoiceConnectionSupervisor() {
    dispose();
}

// --- Conditions

bool VoiceConnectionSupervisor::healthy(const VoiceState& state) const {
    return state.connectionUsable();
}

bool VoiceConnectionSupervisor::canRecover(const VoiceState& state) const {
    return maintainConnection_ && state.networkAvailable() && !state.sleeping() &&
           !state.registrationRejected();
}

// attempt_ is raised before each reconnect: the first recovery waits 1 s (index 0), the retry
// after attempt 1 waits 2 s, and from attempt 5 on the index stays at 5, which is 30 s.
std::chrono::milliseconds VoiceConnectionSupervisor::nextRetryDelay() const {
    const int index = std::clamp(attempt_, 0, static_cast<int>(kRetryDelays.size()) - 1);
    return kRetryDelays[static_cast<std::size_t>(index)];
}

// --- Operations

void VoiceConnectionSupervisor::start() {
    if (disposed_) {
        return;
    }
    if (!maintainConnection_) {
        // Overwrites a time that a wake may have left while stopped, which could make the first
        // tick look like a long sleep.
        lastLivenessCheckAt_ = clock_.now();
        livenessTimer_ = timers_.repeating(kLivenessCheckInterval, [this] { checkLiveness(); });
    }
    maintainConnection_ = true;
    evaluate();
}

void VoiceConnectionSupervisor::stop() {
    maintainConnection_ = false;
    // Marks a reconnect still being awaited as belonging to an old run. recoveryInFlight_ stays
    // set until that reconnect returns, so a quick restart cannot begin a second one beside it.
    ++generation_;
    attempt_ = 0;
    forceRecovery_ = false;
    lastWakeHandledAt_.reset();
    cancelRecoveryAndWatchdog();
    livenessTimer_.reset();
    lastLivenessCheckAt_.reset();
}

void VoiceConnectionSupervisor::dispose() {
    if (disposed_) {
        return;
    }
    stop();
    disposed_ = true;
    networkSubscription_.reset();
    stateSubscription_.reset();
}

void VoiceConnectionSupervisor::handleSleep() {
    if (disposed_) {
        return;
    }
    // Reported even while stopped, so that the voice state knows about the sleep when start()
    // comes.
    updateEnvironment(/*invalidate=*/true, std::nullopt, /*sleeping=*/true);
    if (maintainConnection_) {
        // Outlives the cancelled timers, so the reconnect is still due when the machine is awake
        // again.
        forceRecovery_ = true;
    }
    cancelRecoveryAndWatchdog();
}

void VoiceConnectionSupervisor::handleWake() {
    if (disposed_) {
        return;
    }
    const QDateTime now = clock_.now();
    // Must be read before the next call clears the flag; a wake after a reported sleep is handled
    // however soon it follows the last one.
    const bool wasSleeping = voiceService_->state().sleeping();
    updateEnvironment(/*invalidate=*/false, std::nullopt, /*sleeping=*/false);
    // Starts the gap afresh, so the next tick does not count the same sleep as another wake.
    lastLivenessCheckAt_ = now;
    if (!maintainConnection_) {
        return;
    }
    if (!wasSleeping && lastWakeHandledAt_ &&
        lastWakeHandledAt_->msecsTo(now) < std::chrono::milliseconds(kWakeRepeatWindow).count()) {
        return;  // the same wake, seen a second time
    }
    lastWakeHandledAt_ = now;
    updateEnvironment(/*invalidate=*/true);
    forceRecovery_ = true;
    note(QStringLiteral("Wake detected; registration requires a fresh connection"));
    // During a call or while offline this schedules nothing; forceRecovery_ then lets a later
    // evaluate() do it.
    scheduleRecovery(kWakeRecoveryDelay, /*replace=*/true);
}

void VoiceConnectionSupervisor::checkLiveness() {
    if (!maintainConnection_) {
        return;
    }
    const QDateTime now = clock_.now();
    const auto previous = std::exchange(lastLivenessCheckAt_, now);
    // Ticks normally come 10 s apart: a gap of 44 s only evaluates, while one of 45 s is handled
    // as a wake.
    if (!previous ||
        previous->msecsTo(now) < std::chrono::milliseconds(kSuspendGapThreshold).count()) {
        evaluate();
        return;
    }
    handleWake();
}

void VoiceConnectionSupervisor::reevaluate() {
    evaluate();
}

// --- Evaluation

void VoiceConnectionSupervisor::evaluate() {
    // The voice service may notify its listeners from within updateEnvironment(). Evaluating there
    // would act before the caller has set forceRecovery_ and chosen its delay.
    if (!maintainConnection_ || updatingEnvironment_) {
        return;
    }
    const VoiceState state = voiceService_->state();
    logPhase(state);
    // The order of these checks matters: blocked conditions and calls come first, then a running
    // reconnect, then a forced recovery, and only then the reported health.
    if (!canRecover(state)) {
        cancelRecoveryAndWatchdog();
        return;
    }
    if (state.currentCall()) {
        if (!healthy(state)) {
            forceRecovery_ = true;  // once the call is over
        }
        cancelRecoveryAndWatchdog();
        return;
    }
    // recover() decides the next step itself once the reconnect returns.
    if (recoveryInFlight_) {
        return;
    }
    // Checked before health, because a connection can still report itself registered after a wake
    // or network change. The zero delay does not shorten a timer already waiting, such as the 1 s
    // after a wake.
    if (forceRecovery_) {
        scheduleRecovery(std::chrono::milliseconds(0));
        return;
    }
    if (healthy(state)) {
        // The next loss starts again at the 1 s delay.
        attempt_ = 0;
        cancelRecoveryAndWatchdog();
        return;
    }
    if (state.transport() == VoiceTransportPhase::disconnected ||
        state.registration() == VoiceRegistrationPhase::failed ||
        state.registration() == VoiceRegistrationPhase::unregistered || state.connectionStale()) {
        scheduleRecovery(nextRetryDelay());
        return;
    }
    if (state.transport() == VoiceTransportPhase::connecting ||
        state.registration() == VoiceRegistrationPhase::connecting) {
        armWatchdog();
    }
    // Otherwise nothing is configured yet.
}

void VoiceConnectionSupervisor::logPhase(const VoiceState& state) {
    const VoiceConnectionPhase phase = state.connectionPhase();
    // Only a change of phase is logged, since listeners also run for unrelated state changes.
    // stop() keeps the last phase, so a restart in the same phase logs nothing.
    if (lastLoggedPhase_ == phase) {
        return;
    }
    lastLoggedPhase_ = phase;
    note(QStringLiteral("Connection ") + memberName(phase) + QStringLiteral("; registration=") +
         memberName(state.registration()) + QStringLiteral(", transport=") +
         memberName(state.transport()));
}

void VoiceConnectionSupervisor::updateEnvironment(bool invalidate,
                                                  std::optional<bool> networkAvailable,
                                                  std::optional<bool> sleeping) {
    updatingEnvironment_ = true;
    try {
        voiceService_->updateConnectionEnvironment(invalidate, networkAvailable, sleeping);
    } catch (...) {
        // Left set, the flag would make every later evaluate() return without doing anything.
        updatingEnvironment_ = false;
        throw;
    }
    updatingEnvironment_ = false;
}

// --- Recovery

void VoiceConnectionSupervisor::scheduleRecovery(std::chrono::milliseconds delay, bool replace) {
    const VoiceState& state = voiceService_->state();
    if (!canRecover(state) || state.currentCall() || recoveryInFlight_) {
        return;
    }
    if (recoveryTimer_ && !replace) {
        return;  // the recovery already waiting keeps its time
    }
    recoveryTimer_ = timers_.singleShot(delay, [this] {
        // A non-null handle means a recovery is waiting; it would block later scheduling without
        // `replace`.
        recoveryTimer_.reset();
        recover();
    });
}

QCoro::Task<> VoiceConnectionSupervisor::recover() {
    // The conditions are checked again because the network, a call or the registration may have
    // changed during the delay.
    const VoiceState state = voiceService_->state();
    if (!canRecover(state) || recoveryInFlight_ || state.currentCall()) {
        co_return;
    }
    if (!forceRecovery_ && healthy(state)) {
        co_return;
    }
    const quint64 generation = generation_;
    // Set before reconnect(), whose state changes call evaluate() and must not schedule another
    // recovery.
    recoveryInFlight_ = true;
    // Cleared before the wait, not after it, so that a sleep or network change during the
    // reconnect can set it again and is not lost.
    forceRecovery_ = false;
    registrationWatchdog_.reset();
    ++attempt_;
    note(QStringLiteral("Reconnect attempt ") + QString::number(attempt_));

    // The supervisor may be destroyed during the wait, so no member may be touched afterwards
    // until this guard has been checked.
    const LifetimeGuard alive = lifetime_.guard();
    bool failed = false;
    try {
        co_await voiceService_->reconnect();
    } catch (const std::exception& error) {
        if (alive) {
            log_.error(LogSource::sip, kRecoveryOperation, error);
        }
        failed = true;
    }
    if (!alive) {
        co_return;
    }
    recoveryInFlight_ = false;
    if (!maintainConnection_) {
        co_return;
    }
    if (generation != generation_) {
        evaluate();  // a stop and start came meanwhile: no retry for the old run
        co_return;
    }
    if (failed) {
        // Keeps the retry due even if it cannot be scheduled now, for example because the network
        // has gone.
        forceRecovery_ = true;
        scheduleRecovery(nextRetryDelay(), /*replace=*/true);
        co_return;
    }
    // Resets the attempts if the connection is healthy, or arms the watchdog if it is still
    // connecting.
    evaluate();
}

void VoiceConnectionSupervisor::armWatchdog() {
    // Further connecting states do not extend the limit; the 12 s run from the first one.
    if (registrationWatchdog_) {
        return;
    }
    registrationWatchdog_ = timers_.singleShot(kRegistrationTimeout, [this] {
        registrationWatchdog_.reset();
        watchdogFired();
    });
}

void VoiceConnectionSupervisor::watchdogFired() {
    const VoiceState state = voiceService_->state();
    if (!canRecover(state) || healthy(state)) {
        return;
    }
    // With this set, recover() reconnects even if the registration succeeds during the retry
    // delay.
    forceRecovery_ = true;
    updateEnvironment(/*invalidate=*/true);
    scheduleRecovery(nextRetryDelay(), /*replace=*/true);
}

void VoiceConnectionSupervisor::cancelRecoveryAndWatchdog() {
    recoveryTimer_.reset();
    registrationWatchdog_.reset();
}

// --- Network

void VoiceConnectionSupervisor::networkChanged(bool available) {
    const auto previous = std::exchange(networkAvailable_, available);
    // The first report that the network is there says nothing new; any later one is a change
    // of network, which old connections rarely survive.
    const bool invalidate = previous.has_value() || !available;
    // Must come before scheduling, because canRecover() reads the network flag from the voice
    // state.
    updateEnvironment(invalidate, available);
    if (invalidate && maintainConnection_) {
        forceRecovery_ = true;
    }
    if (!available) {
        cancelRecoveryAndWatchdog();
    } else if (invalidate) {
        // Each further report restarts the 1 s wait, so a burst of changes leads to one reconnect
        // after the last.
        scheduleRecovery(kWakeRecoveryDelay, /*replace=*/true);
    }
    // Catches up on the evaluation suppressed during the update; a timer set just above keeps its
    // time.
    evaluate();
}

void VoiceConnectionSupervisor::networkFailed(std::exception_ptr failure) {
    // Only logged; the last reported availability stays in force.
    log_.error(LogSource::network, QStringLiteral("sip.networkMonitor"), failure);
}

void VoiceConnectionSupervisor::note(const QString& message) {
    log_.write(LogSeverity::info, LogSource::sip, message,
               {.operation = kRecoveryOperation, .essential = true});
}

}  // namespace nembra
