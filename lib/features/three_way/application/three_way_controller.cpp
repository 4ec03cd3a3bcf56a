/*
 * Runs a three-way conference from provisioning to cleanup. `configure` starts `prepare`, which
 * provisions the service and closes a leftover operation before readiness turns ready. `begin`,
 * `dial` and `merge` then hold the original call, call a second party and move both into a
 * server-side bridge, while `poll` follows the server's state and `voiceChanged` watches for lost
 * calls. Coroutines recheck a lifetime guard and a counter after their waits: `sessionGeneration_`
 * for readiness work, `flowGeneration_` for the flow. Raising a counter makes older coroutines
 * stop, so keep these checks when adding a wait.
 */
#include "lib/features/three_way/application/three_way_controller.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"

// Arguments of coroutine calls are built into named variables beforehand throughout: g++ 12
// destroys some temporaries built inside a co_await expression twice.
namespace nembra {

namespace {

using std::chrono::milliseconds;

const QString kPreparing = QStringLiteral("Preparing three-way calling…");
const QString kNotEnabled = QStringLiteral("Three-way calling is not enabled for this service.");
const QString kStillClosing = QStringLiteral("A previous conference is still closing.");
const QString kCheckingPrevious = QStringLiteral("Checking the previous conference…");
const QString kDirectConsult = QStringLiteral("direct_consult_v2");

ThreeWayApiException codeFailure(const char* code) {
    return ThreeWayApiException(QString::fromLatin1(code));
}

// An exception pointer can be examined only by rethrowing it. `status` is written for API failures
// and left untouched otherwise.
bool isApiFailure(std::exception_ptr failure, int* status = nullptr) {
    try {
        std::rethrow_exception(failure);
    } catch (const ThreeWayApiException& error) {
        if (status != nullptr) {
            *status = error.status();
        }
        return true;
    } catch (...) {
        return false;
    }
}

// The two states that waiting does not resolve: `provision` either asks for a repair or gives up
// on them.
bool needsRepair(const ThreeWayProvisioning& provisioning) {
    return provisioning.state == u"failed" || provisioning.state == u"conflict";
}

std::optional<DiagnosticState> operationJournalState(const QString& state) {
    if (state == u"armed") {
        return DiagnosticState::conferenceArmed;
    }
    if (state == u"host_present") {
        return DiagnosticState::conferenceHostPresent;
    }
    if (state == u"consulting") {
        return DiagnosticState::conferenceConsulting;
    }
    if (state == u"merged") {
        return DiagnosticState::conferenceMerged;
    }
    if (state == u"failed") {
        return DiagnosticState::failed;
    }
    if (state == u"complete" || state == u"expired") {
        return DiagnosticState::disconnected;
    }
    // A state not listed above is journaled as connecting, so an unfamiliar one still leaves an
    // entry.
    return DiagnosticState::connecting;
}

}  // namespace

ThreeWayController::ThreeWayController(ThreeWayApi& api, ThreeWayRecoveryStore& recoveryStore,
                                       ThreeWayTelephony& telephony,
                                       ThreeWayControllerEnvironment environment)
    : api_(api), store_(recoveryStore), telephony_(telephony), env_(std::move(environment)) {
    // The callback captures `this`, so `dispose` has to remove it before the controller goes.
    voiceListener_ = telephony_.addChangeListener([this] { voiceChanged(); });
}

ThreeWayController::~ThreeWayController() {
    dispose();
}

ThreeWayController::ListenerId ThreeWayController::addListener(std::function<void()> listener) {
    const ListenerId id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void ThreeWayController::removeListener(ListenerId id) {
    listeners_.erase(id);
}

void ThreeWayController::notify() {
    if (disposed_) {
        return;
    }
    // Iterates over a copy, so a listener may add or remove listeners while it is being called.
    // One removed during the round is still called from the copy.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) {
        listener();
    }
}

// Stops local work without ending calls or closing the server operation; a stored recovery record
// stays for a later `prepare`. The destructor calls it too, so a second call does nothing.
void ThreeWayController::dispose() {
    if (disposed_) {
        return;
    }
    // Both counters move on, so coroutines still waiting see that they are outdated when they
    // resume.
    ++sessionGeneration_;
    ++flowGeneration_;
    pollTimer_.reset();
    provisioningRetry_.reset();
    recoveryTask_.reset();
    telephony_.removeChangeListener(voiceListener_);
    disposed_ = true;
    listeners_.clear();
}

QCoro::Task<> ThreeWayController::wait(milliseconds delay) {
    // The outcome is shared between this coroutine and the timer's callback, and the handle stays
    // in the coroutine frame for the length of the wait.
    AsyncOutcome<std::monostate> done;
    const std::unique_ptr<TimerHandle> timer =
        env_.timers.singleShot(delay, [done]() mutable { done.resolve({}); });
    co_await done;
}

void ThreeWayController::logError(const QString& operation, std::exception_ptr failure) {
    env_.log.error(LogSource::conference, operation, failure);
}

void ThreeWayController::logWarning(const QString& operation, std::exception_ptr failure) {
    env_.log.write(LogSeverity::warning, LogSource::conference, QStringLiteral("Operation failed"),
                   {.error = failure, .operation = operation});
}

// Marks call changes the controller makes itself. While the flag is set `voiceChanged` only
// notifies, so a call taken down on purpose is not treated as lost. `change` must do its work
// synchronously, since the flag drops as soon as it returns.
void ThreeWayController::withUpdatingVoice(const std::function<void()>& change) {
    updatingVoice_ = true;
    change();
    updatingVoice_ = false;
}

// Other exceptions leave the code empty and end at the general sentence, as do codes without a
// sentence of their own, such as "unsupported_mode".
QString ThreeWayController::failureSentence(std::exception_ptr failure) {
    QString code;
    try {
        std::rethrow_exception(failure);
    } catch (const ThreeWayApiException& error) {
        code = error.code();
    } catch (...) {
    }
    if (code == u"conference_busy") {
        return QStringLiteral("Your conference is already active on another device.");
    }
    if (code == u"conference_closing") {
        return QStringLiteral("A previous conference is still closing. Please try again shortly.");
    }
    if (code == u"conference_not_provisioned") {
        return QStringLiteral(
            "Three-way calling is still being prepared. Please try again shortly.");
    }
    if (code == u"guardian_unavailable") {
        return QStringLiteral(
            "The conference service is temporarily unavailable. Your calls are preserved.");
    }
    if (code == u"bridge_call_failed") {
        return QStringLiteral(
            "Unable to join the conference. Your private consultation is preserved.");
    }
    if (code == u"consult_transfer_failed") {
        return QStringLiteral(
            "The added caller could not join the conference. Your private consultation is "
            "preserved.");
    }
    return QStringLiteral(
        "The conference service could not complete this action. Please try again.");
}

bool ThreeWayController::hasProvisioningRetry() const {
    return provisioningRetry_ && provisioningRetry_->isActive();
}

// --- Gates ------------------------------------------------------------------------------------

bool ThreeWayController::canBegin() const {
    // Beyond a ready service and an idle flow, this needs exactly the starting point `begin`
    // builds on: one active or held call, with no consultation, transfer or hold change under way.
    // `creationPending_` keeps a new flow out while the create request of an abandoned one is
    // unanswered.
    const VoiceState& voice = telephony_.state();
    const std::optional<VoiceCall>& call = voice.currentCall();
    return readiness_ == ThreeWayReadiness::ready && !creationPending_ &&
           phase_ == ThreeWayPhase::idle && voice.connectionUsable() && !voice.holdPending() &&
           !voice.consultCall() && voice.transferPhase() == VoiceTransferPhase::idle && call &&
           (call->phase() == VoiceCallPhase::active || call->phase() == VoiceCallPhase::held);
}

bool ThreeWayController::canMerge() const {
    // The consultation must be active or already in the bridge. The second case is a repeated
    // Merge, after the consultation has moved but the original caller's transfer was refused.
    // `originalSent_` prevents sending the original caller twice.
    const VoiceState& voice = telephony_.state();
    return phase_ == ThreeWayPhase::consulting && readiness_ == ThreeWayReadiness::ready &&
           !working_ && !voice.holdPending() && !originalSent_ && voice.primaryCall() &&
           (consultationMoved_ ||
            (voice.consultCall() && voice.consultCall()->phase() == VoiceCallPhase::active));
}

bool ThreeWayController::canCancel() const {
    // A merge in progress cannot be cancelled here, though `endAll` has no such gate. Internal
    // callers pass `force` to `cancel` to skip this check.
    return phase_ != ThreeWayPhase::idle && phase_ != ThreeWayPhase::merging &&
           phase_ != ThreeWayPhase::ending && phase_ != ThreeWayPhase::connected && !working_;
}

// --- Readiness --------------------------------------------------------------------------------

void ThreeWayController::setReadiness(ThreeWayReadiness readiness, std::optional<QString> message) {
    readiness_ = readiness;
    readinessMessage_ = std::move(message);
}

void ThreeWayController::configure(QString accountId, QString deviceId, QString userId) {
    // The key is a compact JSON array: account a, user b and device c give ["a","b","c"]. Quoting
    // keeps different id triples from running into the same text. The recovery store uses the same
    // key.
    const QString owner = QString::fromUtf8(
        QJsonDocument(QJsonArray{accountId, userId, deviceId}).toJson(QJsonDocument::Compact));
    // Repeating the current identity changes nothing, so callers may pass it again without
    // restarting the provisioning.
    if (disposed_ || owner_ == owner) {
        return;
    }
    ++sessionGeneration_;
    ++flowGeneration_;
    pollTimer_.reset();
    provisioningRetry_.reset();
    owner_ = owner;
    deviceId_ = deviceId;
    setReadiness(ThreeWayReadiness::preparing, kPreparing);
    notify();
    // Not awaited: the preparation runs on by itself and reports through the readiness and
    // `notify`.
    prepare(sessionGeneration_, false);
}

QCoro::Task<> ThreeWayController::stopSession() {
    // The owner is cleared after `endAll`, not before, because `cleanup` needs it to close the
    // operation and to find its recovery record. The session counter goes up first, so a running
    // `prepare` cannot set the readiness again meanwhile.
    const LifetimeGuard alive = lifetime_.guard();
    ++sessionGeneration_;
    provisioningRetry_.reset();
    if (phase_ != ThreeWayPhase::idle) {
        co_await endAll();
        if (!alive) {
            co_return;
        }
    }
    ++flowGeneration_;
    owner_.reset();
    deviceId_.reset();
    setReadiness(ThreeWayReadiness::unavailable, std::nullopt);
    resetFlow();
    notify();
}

QCoro::Task<> ThreeWayController::retryProvisioning() {
    // Allowed during a flow as long as no server operation exists yet and no step is working.
    if (!owner_ || working_ || (phase_ != ThreeWayPhase::idle && operation_)) {
        co_return;
    }
    provisioningRetry_.reset();
    // Outdates a preparation still under way, so that two of them do not compete over the
    // readiness.
    ++sessionGeneration_;
    co_await prepare(sessionGeneration_, true);
}

// Checks capabilities, provisions, closes a leftover operation and then sets the readiness.
// `repair` lets `provision` ask the server to retry a broken setup; automatic runs pass false.
QCoro::Task<> ThreeWayController::prepare(qint64 sessionGeneration, bool repair) {
    if (!owner_ || !deviceId_) {
        co_return;
    }
    const LifetimeGuard alive = lifetime_.guard();
    const QString owner = *owner_;
    // The lifetime guard has to come first, since the remaining terms read members. The owner is
    // compared as well as the counter, so a run belongs to one identity.
    const std::function<bool()> current = [this, alive, sessionGeneration, owner] {
        return alive && !disposed_ && sessionGeneration == sessionGeneration_ && owner_ == owner;
    };
    env_.journal.record(DiagnosticEvent::conferenceProvisioning,
                        {.result = DiagnosticResult::started});
    std::exception_ptr failure;
    try {
        const ThreeWayCapabilities capabilities = co_await api_.capabilities();
        if (!current()) {
            co_return;
        }
        // Not a failure: the readiness becomes unavailable and no retry is armed.
        if (!capabilities.enabled || !capabilities.directConsult) {
            env_.journal.record(DiagnosticEvent::conferenceProvisioning,
                                {.result = DiagnosticResult::stopped});
            setReadiness(ThreeWayReadiness::unavailable, kNotEnabled);
            notify();
            co_return;
        }
        setReadiness(ThreeWayReadiness::preparing, kPreparing);
        notify();
        const ThreeWayProvisioning provisioning = co_await provision(repair, current);
        if (!current()) {
            co_return;
        }
        if (!provisioning.ready) {
            throw codeFailure("conference_not_provisioned");
        }
        const bool closed = co_await closeLeftOver(current);
        if (!current()) {
            co_return;
        }
        // Readiness waits for the leftover operation to close. Throwing leads to
        // `readinessFailed`, which arms a timer to try again.
        if (!closed) {
            throw codeFailure("conference_closing");
        }
        setReadiness(ThreeWayReadiness::ready, std::nullopt);
        env_.journal.record(DiagnosticEvent::conferenceProvisioning,
                            {.result = DiagnosticResult::succeeded});
        notify();
    } catch (...) {
        failure = std::current_exception();
    }
    // An outdated run drops its failure, so it cannot overwrite the readiness set by a newer one.
    if (failure && current()) {
        readinessFailed(failure, sessionGeneration);
    }
}

// Asks for provisioning, repairs it if wanted and polls until it is ready. On timeout it returns
// the unready answer, which `prepare` turns into a failure.
QCoro::Task<ThreeWayProvisioning> ThreeWayController::provision(
    bool repair, const std::function<bool()>& current) {
    std::optional<ThreeWayProvisioning> provisioning;
    try {
        provisioning = co_await api_.ensureProvisioning();
    } catch (const ThreeWayApiException& error) {
        logError(QStringLiteral("three_way_controller._prepareSession"), std::current_exception());
        // In a repair run a 409 is let through with `provisioning` still empty, which makes the
        // next step request a retry. Other failures go to the caller.
        if (!repair || error.status() != 409) {
            throw;
        }
    }
    if (!current()) {
        // An empty answer to end the coroutine with; `prepare` checks `current` before it reads
        // the result.
        co_return ThreeWayProvisioning{};
    }
    if (!provisioning || (repair && !provisioning->ready && needsRepair(*provisioning))) {
        provisioning = co_await api_.retryProvisioning();
    }
    // Measured on the monotonic clock, so setting the system time does not stretch or cut the
    // wait.
    const milliseconds deadline = env_.clock.monotonic() + kProvisioningTimeout;
    while (current() && !provisioning->ready) {
        // Ends the wait early: without a repair, or after one that did not help, these states
        // count as final.
        if (needsRepair(*provisioning)) {
            throw codeFailure("conference_not_provisioned");
        }
        if (env_.clock.monotonic() >= deadline) {
            break;
        }
        co_await wait(kProvisioningPoll);
        if (!current()) {
            break;
        }
        provisioning = co_await api_.provisioning();
    }
    co_return *provisioning;
}

// Closes what an earlier run left behind, found through the recovery store. True means nothing is
// left in the way. It is also returned for an outdated run, so the caller must check `current`
// before using it.
QCoro::Task<bool> ThreeWayController::closeLeftOver(const std::function<bool()>& current) {
    const QString owner = *owner_;
    const QString deviceId = *deviceId_;
    const std::optional<ThreeWayRecovery> recovery = co_await store_.read(owner);
    if (!recovery || !current()) {
        co_return true;
    }
    std::optional<ThreeWayOperation> operation;
    bool gone = false;
    try {
        // A record without an operation id was written before a create request whose answer was
        // not stored. Repeating the create under the same request id obtains an operation that can
        // then be closed.
        if (recovery->operationId) {
            const QString id = *recovery->operationId;
            operation = co_await api_.get(id);
        } else {
            const QString requestId = recovery->requestId;
            operation = co_await api_.create(deviceId, requestId);
        }
    } catch (const ThreeWayApiException& error) {
        logError(QStringLiteral("three_way_controller._prepareSession"), std::current_exception());
        // A 404 means the operation no longer exists. It is noted in a flag because C++ allows no
        // `co_await` inside a handler, and clearing the record needs one.
        if (error.status() != 404) {
            throw;
        }
        gone = true;
    }
    if (!current()) {
        co_return true;
    }
    if (gone) {
        co_await store_.clear(owner);
        co_return true;
    }
    // An operation held by another device is reported as busy and left running.
    if (operation->deviceId != deviceId) {
        throw codeFailure("conference_busy");
    }
    // Stored before the cleanup, which clears a record only when its operation id matches.
    const ThreeWayRecovery stored{recovery->requestId, operation->id};
    co_await store_.write(owner, stored);
    if (!current()) {
        co_return true;
    }
    const ThreeWayOperation leftOver = *operation;
    const bool ended = co_await cleanup(leftOver, owner, true);
    co_return ended;
}

void ThreeWayController::readinessFailed(std::exception_ptr failure, qint64 sessionGeneration) {
    logError(QStringLiteral("three_way_controller._prepareSession"), failure);
    // The HTTP status is added for API failures alone; for anything else there is none to record.
    DiagnosticDetails details{.result = DiagnosticResult::failed};
    int status = 0;
    if (isApiFailure(failure, &status)) {
        details.httpStatus = status;
    }
    env_.journal.record(DiagnosticEvent::conferenceProvisioning, details);
    setReadiness(ThreeWayReadiness::failed, failureSentence(failure));
    armReadinessRetry(sessionGeneration);
    notify();
}

// Assigning the new timer replaces an earlier one. The conditions are tested when it fires: if a
// step is working or the flow has an operation by then, nothing is prepared. Without an owner the
// comparison fails and the timer does nothing.
void ThreeWayController::armReadinessRetry(qint64 sessionGeneration) {
    const QString owner = owner_.value_or(QString());
    provisioningRetry_ = env_.timers.singleShot(kReadinessRetry, [this, sessionGeneration, owner] {
        if (!disposed_ && sessionGeneration == sessionGeneration_ && owner_ == owner && !working_ &&
            (phase_ == ThreeWayPhase::idle || !operation_)) {
            prepare(sessionGeneration, false);
        }
    });
}

// Closes an operation on the server, waits for the confirmation and returns whether it came. `end`
// selects ending the conference, otherwise the operation is cancelled. The arguments are taken by
// value because the coroutine goes on using them after its waits.
QCoro::Task<bool> ThreeWayController::cleanup(ThreeWayOperation operation, QString owner,
                                              bool end) {
    const LifetimeGuard alive = lifetime_.guard();
    const qint64 generation = sessionGeneration_;
    const auto current = [this, alive, generation, owner] {
        return alive && !disposed_ && owner_ == owner && generation == sessionGeneration_;
    };
    if (!current()) {
        co_return false;
    }
    env_.journal.record(DiagnosticEvent::conferenceCleanup, {.result = DiagnosticResult::started});
    bool closed = false;
    try {
        std::optional<ThreeWayOperation> answer;
        const QString id = operation.id;
        // An operation already closed needs no request, just the removal of its record below.
        if (operation.closed()) {
            answer = operation;
        } else if (end) {
            answer = co_await api_.end(id);
        } else {
            answer = co_await api_.cancel(id);
        }
        const milliseconds deadline = env_.clock.monotonic() + kCleanupTimeout;
        // The request may be answered before the operation has closed, so its state is read until
        // it has or the time is up.
        while (!answer->closed() && env_.clock.monotonic() < deadline) {
            co_await wait(kPollInterval);
            if (!current()) {
                co_return false;
            }
            answer = co_await api_.get(id);
        }
        closed = answer->closed();
    } catch (const ThreeWayApiException& error) {
        logError(QStringLiteral("three_way_controller._cleanup"), std::current_exception());
        if (!current()) {
            co_return false;
        }
        // An operation the server does not know counts as closed. Other API failures leave the
        // result open and go on to the retry below.
        closed = error.status() == 404;
    } catch (...) {
        if (!alive) {
            co_return false;
        }
        logWarning(QStringLiteral("three_way_controller._cleanup"), std::current_exception());
    }
    if (!alive) {
        co_return false;
    }
    if (closed) {
        const std::optional<ThreeWayRecovery> recovery = co_await store_.read(owner);
        // The record may meanwhile belong to a newer request, which must stay recoverable, so it
        // is cleared only if it names this operation.
        if (recovery && recovery->operationId == operation.id) {
            co_await store_.clear(owner);
        }
        if (alive) {
            env_.journal.record(DiagnosticEvent::conferenceCleanup,
                                {.result = DiagnosticResult::succeeded});
        }
        co_return true;
    }
    // The stored record is kept, so the armed retry goes through `prepare` and `closeLeftOver` to
    // try closing the operation again.
    if (!disposed_ && owner_ == owner) {
        setReadiness(ThreeWayReadiness::failed, kStillClosing);
        armReadinessRetry(sessionGeneration_);
        notify();
    }
    env_.journal.record(DiagnosticEvent::conferenceCleanup,
                        {.result = DiagnosticResult::incomplete});
    co_return false;
}

// A request id without an operation means the server may have created something whose id is not
// known here. Callers run this before `resetFlow`, which clears the request id it depends on.
void ThreeWayController::noteAbandonedCreation() {
    if (requestId_ && !operation_ && owner_) {
        abandonedOwner_ = owner_;
        setReadiness(ThreeWayReadiness::preparing, kCheckingPrevious);
    }
}

void ThreeWayController::resumeAbandonedCreation() {
    // Called at the end of `merge`, `cancel` and `endAll`. Whichever comes last finds the flow
    // idle and the create answered, and starts the check; earlier calls return here.
    if (!abandonedOwner_ || phase_ != ThreeWayPhase::idle || creationPending_ || disposed_) {
        return;
    }
    // Taking the value out makes the check run once. If the identity has changed since, it is
    // dropped.
    const QString owner = *std::exchange(abandonedOwner_, std::nullopt);
    if (owner_ == owner) {
        provisioningRetry_.reset();
        ++sessionGeneration_;
        prepare(sessionGeneration_, false);
    }
}

// --- The flow ---------------------------------------------------------------------------------

bool ThreeWayController::flowCurrent(qint64 flowGeneration) const {
    // Reads members, so a coroutine must test its lifetime guard first when it resumes.
    return !disposed_ && flowGeneration == flowGeneration_ && owner_.has_value();
}

// Returns the flow's members to idle. `creationPending_`, `recovering_` and `abandonedOwner_` are
// left alone, since they track work that can outlast a flow. The error is cleared too, so a
// message for the user has to be set afterwards.
void ThreeWayController::resetFlow() {
    pollTimer_.reset();
    phase_ = ThreeWayPhase::idle;
    operation_.reset();
    original_.reset();
    consultation_.reset();
    requestId_.reset();
    working_ = false;
    seenConsultation_ = false;
    bridgeJoined_ = false;
    consultationMoved_ = false;
    consultationSent_ = false;
    originalSent_ = false;
    removingParticipant_.reset();
    error_.reset();
}

QCoro::Task<> ThreeWayController::begin() {
    if (!canBegin()) {
        co_return;
    }
    const LifetimeGuard alive = lifetime_.guard();
    // A new flow starts with a new number; `dial` and `merge` continue under it, while `cancel`
    // and `endAll` raise it to stop them.
    const qint64 generation = ++flowGeneration_;
    const VoiceState& voice = telephony_.state();
    original_ = voice.primaryCall() ? voice.primaryCall() : voice.currentCall();
    consultation_.reset();
    enterStep(ThreeWayPhase::preparing);
    try {
        const bool held = co_await telephony_.prepareConference();
        if (!alive || !flowCurrent(generation)) {
            co_return;
        }
        // Without a hold the flow falls back to idle and the telephony side is told to keep the
        // remaining call.
        if (held) {
            phase_ = ThreeWayPhase::selecting;
        } else {
            error_ = QStringLiteral("The caller could not be placed on hold. Please try again.");
            telephony_.preserveConferenceSurvivor();
            phase_ = ThreeWayPhase::idle;
        }
    } catch (...) {
        if (!alive) {
            co_return;
        }
        logWarning(QStringLiteral("three_way_controller.begin"), std::current_exception());
        if (flowCurrent(generation)) {
            telephony_.preserveConferenceSurvivor();
            phase_ = ThreeWayPhase::idle;
            error_ = QStringLiteral("Unable to prepare the call.");
        }
    }
    // Reached on success and failure alike: until `working_` drops, `dial` and `cancel` without
    // force refuse to run.
    if (flowCurrent(generation)) {
        working_ = false;
        notify();
    }
}

// Closes the gates that test `working_` and clears the last error. The caller has to reset
// `working_` when its step is over.
void ThreeWayController::enterStep(ThreeWayPhase phase) {
    working_ = true;
    phase_ = phase;
    error_.reset();
    notify();
}

QCoro::Task<> ThreeWayController::dial(QString number, std::optional<QString> name) {
    // Surrounding blanks are dropped, so " 200 " dials "200" and a number of blanks alone does
    // nothing.
    const QString target = number.trimmed();
    if (phase_ != ThreeWayPhase::selecting || working_ || target.isEmpty()) {
        co_return;
    }
    const LifetimeGuard alive = lifetime_.guard();
    const qint64 generation = flowGeneration_;
    enterStep(ThreeWayPhase::dialing);
    bool started = false;
    try {
        started = co_await telephony_.startConsultTransfer(target, name);
    } catch (...) {
        if (!alive) {
            co_return;
        }
        // Only logged here: `started` stays false, so an exception and a refusal share the path
        // below.
        logWarning(QStringLiteral("three_way_controller.dial"), std::current_exception());
    }
    if (!alive || !flowCurrent(generation)) {
        co_return;
    }
    working_ = false;
    if (!started) {
        const std::optional<QString> message =
            QStringLiteral("The added call could not be started.");
        // Takes the flow back to the original caller, who has been on hold since `begin`.
        co_await cancel(true, message);
        co_return;
    }
    // The added call may already be active by now, so the current voice state is read once more
    // instead of waiting for another change.
    voiceChanged();
}

void ThreeWayController::voiceChanged() {
    if (disposed_) {
        return;
    }
    // Outside a flow, or during changes the controller makes itself, listeners are told but no
    // call is tracked.
    if (phase_ == ThreeWayPhase::idle || updatingVoice_) {
        notify();
        return;
    }
    const VoiceState& voice = telephony_.state();
    // Calls are copied while they exist, so `original_` and `consultation_` keep the last known
    // state after the call has gone from the voice state.
    if (voice.primaryCall()) {
        original_ = voice.primaryCall();
    }
    if (voice.consultCall()) {
        consultation_ = voice.consultCall();
        seenConsultation_ = true;
    }
    // Limited to the dialing phase, so that a later change of an active call does not pull a merge
    // back to consulting.
    if (phase_ == ThreeWayPhase::dialing && voice.consultCall() &&
        voice.consultCall()->phase() == VoiceCallPhase::active) {
        phase_ = ThreeWayPhase::consulting;
    }
    notify();
    // While preparing and ending, calls are changed on purpose and a missing one means nothing.
    // `recovering_` limits this to one recovery at a time.
    if (!recovering_ && phase_ != ThreeWayPhase::preparing && phase_ != ThreeWayPhase::ending) {
        checkVanishedCalls();
    }
}

// Tells a lost call from one handed over: a call marked as sent or moved is expected to disappear.
// `seenConsultation_` is needed because before the added call appears its absence is normal. If an
// active consultation hangs up before Merge, for instance, just `consultationGone` is true.
void ThreeWayController::checkVanishedCalls() {
    const VoiceState& voice = telephony_.state();
    const bool originalGone =
        !voice.primaryCall() && !originalSent_ && phase_ != ThreeWayPhase::connected;
    const bool consultationGone =
        seenConsultation_ && !voice.consultCall() && !consultationSent_ && !consultationMoved_;
    const bool bridgeGone = bridgeJoined_ && !telephony_.conferenceBridge();
    if (!originalGone && !consultationGone && !bridgeGone) {
        return;
    }
    // Set before the timer is armed, so further changes in the meantime do not schedule a second
    // recovery.
    recovering_ = true;
    // After the voice service's notification has finished.
    recoveryTask_ =
        env_.timers.singleShot(milliseconds(0), [this, originalGone] { recover(originalGone); });
}

QCoro::Task<> ThreeWayController::recover(bool originalGone) {
    const LifetimeGuard alive = lifetime_.guard();
    try {
        // If the original caller left before the consultation moved, the added call is worth
        // keeping. If the original call is gone or already sent, everything ends. Otherwise the
        // original caller is still here and the flow returns to that call.
        if (originalGone && !consultationMoved_) {
            co_await endAll(true);
        } else if (!telephony_.state().primaryCall() || originalSent_) {
            co_await endAll();
        } else {
            const std::optional<QString> message =
                QStringLiteral("The added call ended. Returning to the original caller.");
            co_await cancel(true, message);
        }
    } catch (...) {
        if (alive) {
            logWarning(QStringLiteral("three_way_controller._recover"), std::current_exception());
        }
    }
    if (alive) {
        recovering_ = false;
    }
}

QString ThreeWayController::newRequestId() {
    // The clock gives milliseconds, scaled to microseconds: 1700000000123 becomes
    // 1700000000123000. Two ids from the same millisecond differ by their second part alone.
    const qint64 micros = env_.clock.now().toMSecsSinceEpoch() * 1000;
    return QStringLiteral("desktop:%1:%2").arg(micros).arg(env_.secureRandom());
}

// Wraps `runMerge` so that its many exits share one ending: it reopens the gates, resumes polling
// and looks after an abandoned create request.
QCoro::Task<> ThreeWayController::merge() {
    if (!canMerge()) {
        co_return;
    }
    const LifetimeGuard alive = lifetime_.guard();
    const qint64 generation = flowGeneration_;
    enterStep(ThreeWayPhase::merging);
    co_await runMerge(generation);
    if (!alive) {
        co_return;
    }
    // Cleared even when the flow is outdated, because `canBegin` and `resumeAbandonedCreation`
    // both wait for it.
    creationPending_ = false;
    if (flowCurrent(generation)) {
        working_ = false;
        // Polling goes on after an unconfirmed transfer as well, and `poll` completes the merge
        // when the server's confirmation arrives late.
        schedulePoll();
        voiceChanged();
    }
    resumeAbandonedCreation();
    notify();
}

// Takes the merge through its stages: record, create, armed, host in the bridge, consultation
// transferred, original transferred. Each stage waits for the server's state before the next one
// touches a call. A repeated merge whose consultation has already moved goes straight to the
// original caller.
QCoro::Task<> ThreeWayController::runMerge(qint64 generation) {
    const LifetimeGuard alive = lifetime_.guard();
    const QString owner = *owner_;
    const QString deviceId = *deviceId_;
    std::exception_ptr failure;
    try {
        if (!consultationMoved_) {
            // An id kept from an earlier attempt is used again, so that a create request with an
            // unknown outcome is repeated and not doubled.
            if (!requestId_) {
                requestId_ = newRequestId();
            }
            const QString requestId = *requestId_;
            const ThreeWayRecovery pending{requestId, std::nullopt};
            // Written before the request goes out: if the application stops before the answer,
            // `closeLeftOver` still finds the request id.
            co_await store_.write(owner, pending);
            if (!alive || !flowCurrent(generation)) {
                co_return;
            }
            creationPending_ = true;
            const ThreeWayOperation created = co_await api_.create(deviceId, requestId);
            if (!alive) {
                co_return;
            }
            const ThreeWayRecovery named{requestId, created.id};
            // Stored even if the flow has ended meanwhile, so that the record names the operation
            // when `cleanup` looks for it.
            co_await store_.write(owner, named);
            if (!alive) {
                co_return;
            }
            // The flow ended while the create was under way, so whoever ended it had no operation
            // to close. It is known here alone and is closed here.
            if (!flowCurrent(generation)) {
                creationPending_ = false;
                co_await cleanup(created, owner, true);
                co_return;
            }
            if (created.mode != kDirectConsult) {
                // Set directly so that the failure path below finds the operation and cancels it.
                operation_ = created;
                throw codeFailure("unsupported_mode");
            }
            apply(created, generation);

            const QStringList armedStates{QStringLiteral("armed")};
            const std::optional<QString> armed =
                co_await waitForState(armedStates, kEvidenceTimeout, generation);
            if (!alive || !flowCurrent(generation)) {
                co_return;
            }
            // The bridge is called only once the operation is armed.
            if (!armed) {
                throw codeFailure("guardian_unavailable");
            }
            const QString bridgeUri = operation_->bridgeUri;
            const std::optional<QString> callId =
                co_await telephony_.joinConferenceBridge(bridgeUri);
            if (!alive || !flowCurrent(generation)) {
                co_return;
            }
            if (!callId) {
                throw codeFailure("bridge_call_failed");
            }
            // From here on `checkVanishedCalls` treats a missing bridge call as a loss.
            bridgeJoined_ = true;
            try {
                const QString operationId = operation_->id;
                const QString hostCallId = *callId;
                const ThreeWayOperation attached =
                    co_await api_.attachHost(operationId, hostCallId);
                if (!alive) {
                    co_return;
                }
                apply(attached, generation);
            } catch (const ThreeWayApiException& error) {
                // A failure without an HTTP status leaves open whether the host was attached. It
                // is logged, and the wait for "host_present" decides. A failure with a status ends
                // the merge.
                if (error.status() != 0) {
                    throw;
                }
                logError(QStringLiteral("three_way_controller.merge"), std::current_exception());
            }
            const QStringList hostStates{QStringLiteral("host_present")};
            const std::optional<QString> hosted =
                co_await waitForState(hostStates, kEvidenceTimeout, generation);
            if (!alive || !flowCurrent(generation)) {
                co_return;
            }
            if (!hosted) {
                throw codeFailure("bridge_call_failed");
            }
            // Set before the transfer starts, because the consultation may disappear as soon as it
            // succeeds and must not look like a hang-up.
            consultationSent_ = true;
            const QStringList joinedStates{QStringLiteral("consulting"), QStringLiteral("merged")};
            const ThreeWayTransferResult result = co_await observeTransfer(
                ConferenceLeg::consultation, bridgeUri, joinedStates, generation);
            if (!alive || !flowCurrent(generation)) {
                co_return;
            }
            // A clear refusal gets just a short extra wait, in case the server saw the caller join
            // after all. An accepted or unclear transfer gets the full time.
            const bool refused = !result.accepted && !result.indeterminate;
            const milliseconds joinWait = refused ? kPollInterval : kEvidenceTimeout;
            const std::optional<QString> joined =
                co_await waitForState(joinedStates, joinWait, generation);
            if (!alive || !flowCurrent(generation)) {
                co_return;
            }
            if (!joined) {
                // The consultation counts as still private only if the transfer was refused and
                // the server still sees the host alone. Taking back `consultationSent_` lets the
                // failure path restore the consulting phase.
                if (refused && operation_ && operation_->state == u"host_present") {
                    consultationSent_ = false;
                    throw codeFailure("consult_transfer_failed");
                }
                // The caller's whereabouts are unknown, so nothing is undone. The phase stays
                // merging and `poll` carries on when the state changes.
                error_ = QStringLiteral(
                    "Confirming the added caller’s transfer. Please wait, or end all calls.");
                co_return;
            }
            moveConsultation();
        }
        co_await transferOriginal(generation);
    } catch (...) {
        // Kept for handling after the try block, since the undo steps need `co_await`, which a
        // handler does not allow.
        failure = std::current_exception();
    }
    if (failure && alive) {
        logError(QStringLiteral("three_way_controller.merge"), failure);
        // Undoing is possible while neither flag is set, meaning the consultation is still on this
        // device. Later failures leave the calls as they are and show just the error.
        if (flowCurrent(generation) && !consultationSent_ && !consultationMoved_) {
            // Copied because `operation_` is emptied before the cleanup, which still needs the id.
            const std::optional<ThreeWayOperation> known = operation_;
            withUpdatingVoice([this] { telephony_.abandonConferenceBridge(); });
            bridgeJoined_ = false;
            operation_.reset();
            pollTimer_.reset();
            co_await forgetFailedOperation(failure, generation, known, owner);
            if (!alive) {
                co_return;
            }
        }
        if (flowCurrent(generation)) {
            error_ = failureSentence(failure);
        }
    }
}

// Clears up after a failed merge and puts the flow back to consulting, so that Merge can be tried
// again with the private consultation intact.
QCoro::Task<> ThreeWayController::forgetFailedOperation(std::exception_ptr failure,
                                                        qint64 generation,
                                                        std::optional<ThreeWayOperation> known,
                                                        QString owner) {
    const LifetimeGuard alive = lifetime_.guard();
    int status = 0;
    const bool apiFailure = isApiFailure(failure, &status);
    if (known) {
        const ThreeWayOperation operation = *known;
        co_await cleanup(operation, owner, false);
    } else if (apiFailure && status != 0) {
        co_await store_.clear(owner);
    }
    if (!alive || !flowCurrent(generation)) {
        co_return;
    }
    // An API failure with status 0 keeps the request id, so the next Merge repeats the request
    // under it. Other failures make the next attempt start with a new id.
    if (!(apiFailure && status == 0)) {
        requestId_.reset();
    }
    phase_ = ThreeWayPhase::consulting;
}

// Starts a transfer and watches the server at the same time, because either may give the answer
// first. Reaching a target state or getting the telephony's result ends the wait; a timeout, a
// closed operation or an ended flow gives an unknown result.
QCoro::Task<ThreeWayTransferResult> ThreeWayController::observeTransfer(ConferenceLeg leg,
                                                                        QString bridgeUri,
                                                                        QStringList targetStates,
                                                                        qint64 generation) {
    const LifetimeGuard alive = lifetime_.guard();
    auto stored = std::make_shared<std::optional<ThreeWayTransferResult>>();
    // Captures nothing and takes all it needs as parameters, which the coroutine frame keeps.
    // Captures would live in the lambda object, which is gone when this function returns. The
    // telephony and the log are passed by reference and must outlive the transfer.
    auto refer = [](ThreeWayTelephony& telephony, AppLog& log, ConferenceLeg leg, QString target,
                    LifetimeGuard alive,
                    std::shared_ptr<std::optional<ThreeWayTransferResult>> into) -> QCoro::Task<> {
        ThreeWayTransferResult result = ThreeWayTransferResult::unknownResult();
        try {
            result = co_await telephony.referConferenceLeg(leg, target);
        } catch (...) {
            if (alive) {
                log.error(LogSource::conference, QStringLiteral("refer"), std::current_exception());
            }
        }
        *into = result;
    };
    // Not awaited: it may answer after this function has returned. The result then lands in the
    // shared storage, which the transfer keeps alive itself.
    refer(telephony_, env_.log, leg, bridgeUri, alive, stored);

    const milliseconds deadline = env_.clock.monotonic() + kEvidenceTimeout;
    while (alive && flowCurrent(generation)) {
        const std::optional<ThreeWayOperation> operation = co_await refresh(generation);
        if (!alive || !flowCurrent(generation)) {
            break;
        }
        if (operation && targetStates.contains(operation->state)) {
            // The server's state is taken as evidence of acceptance while the telephony has not
            // answered; an answer already there is passed on unchanged.
            co_return stored->value_or(ThreeWayTransferResult::acceptedResult());
        }
        if (*stored) {
            co_return **stored;
        }
        if ((operation && operation->closed()) || env_.clock.monotonic() >= deadline) {
            break;
        }
        co_await wait(kPollInterval);
    }
    co_return ThreeWayTransferResult::unknownResult();
}

// Polls until the operation reaches one of the states. Empty stands for a timeout, a closed
// operation or an ended flow, so callers check the flow before they treat it as a timeout.
QCoro::Task<std::optional<QString>> ThreeWayController::waitForState(QStringList states,
                                                                     milliseconds timeout,
                                                                     qint64 generation) {
    const LifetimeGuard alive = lifetime_.guard();
    const milliseconds deadline = env_.clock.monotonic() + timeout;
    while (alive && flowCurrent(generation)) {
        const std::optional<ThreeWayOperation> operation = co_await refresh(generation);
        if (!alive || !flowCurrent(generation)) {
            break;
        }
        if (operation && states.contains(operation->state)) {
            co_return operation->state;
        }
        // Tested after a read, so even a very short timeout looks at the server's state once.
        if ((operation && operation->closed()) || env_.clock.monotonic() >= deadline) {
            break;
        }
        co_await wait(kPollInterval);
    }
    co_return std::nullopt;
}

// Reads the operation from the server. Callers that overlap within one flow share a single request
// and its answer; a new flow does not join a request of the old one.
QCoro::Task<std::optional<ThreeWayOperation>> ThreeWayController::refresh(qint64 generation) {
    if (!flowCurrent(generation) || !operation_) {
        co_return std::nullopt;
    }
    if (!refreshing_ || refreshGeneration_ != generation) {
        AsyncOutcome<std::optional<ThreeWayOperation>> outcome;
        refreshing_ = outcome;
        refreshGeneration_ = generation;
        runRefresh(outcome, generation);
    }
    // Copied because `runRefresh` empties `refreshing_` before it resolves the outcome.
    const AsyncOutcome<std::optional<ThreeWayOperation>> shared = *refreshing_;
    const std::optional<ThreeWayOperation> operation = co_await shared;
    co_return operation;
}

// Failures are logged and give an empty result instead of being thrown: the outcome has to be
// resolved on each path, or callers waiting on it would hang.
QCoro::Task<> ThreeWayController::runRefresh(AsyncOutcome<std::optional<ThreeWayOperation>> outcome,
                                             qint64 generation) {
    const LifetimeGuard alive = lifetime_.guard();
    std::optional<ThreeWayOperation> result;
    try {
        const QString id = operation_->id;
        const ThreeWayOperation read = co_await api_.get(id);
        if (alive && flowCurrent(generation)) {
            apply(read, generation);
            // The controller's copy is returned, not the answer read, because `apply` may have
            // turned down an older version.
            result = operation_;
        }
    } catch (...) {
        if (alive) {
            logWarning(QStringLiteral("three_way_controller._refresh"), std::current_exception());
        }
    }
    // A newer flow may have put its own request here, which must not be removed.
    if (alive && refreshing_ && refreshing_->sameAs(outcome)) {
        refreshing_.reset();
    }
    outcome.resolve(result);
}

// Takes over a server answer if it is current. Answers can overtake each other: with version 5
// held, a late version 4 is dropped, while another version 5 is accepted. Another operation's id
// is refused.
void ThreeWayController::apply(const ThreeWayOperation& operation, qint64 generation) {
    if (!flowCurrent(generation)) {
        return;
    }
    if (operation_ && (operation.id != operation_->id || operation.version < operation_->version)) {
        return;
    }
    // Journaled on a change of state alone, so repeated polling does not fill the journal.
    if (!operation_ || operation.state != operation_->state) {
        env_.journal.record(DiagnosticEvent::conferenceOperation,
                            {.state = operationJournalState(operation.state)});
    }
    operation_ = operation;
    if (removingParticipant_) {
        // A participant counts as removed once the server's list no longer has the id. This ends
        // the wait in `removeParticipant`.
        const bool present = std::any_of(
            operation.participants.begin(), operation.participants.end(),
            [this](const ThreeWayParticipant& p) { return p.id == removingParticipant_; });
        if (!present) {
            removingParticipant_.reset();
        }
    }
    notify();
}

// Lets go of the consultation leg after the server has confirmed it in the bridge. Both `runMerge`
// and `poll` may get here, so a second call does nothing. The flag is set first, so the missing
// call is not taken as lost.
void ThreeWayController::moveConsultation() {
    if (consultationMoved_) {
        return;
    }
    consultationMoved_ = true;
    withUpdatingVoice([this] { telephony_.releaseTransferredConsultation(); });
}

QCoro::Task<> ThreeWayController::transferOriginal(qint64 generation) {
    const LifetimeGuard alive = lifetime_.guard();
    if (!flowCurrent(generation) || originalSent_ || !operation_) {
        co_return;
    }
    // The original caller hung up before the transfer, so there is no third party left to bring
    // in.
    if (!telephony_.state().primaryCall()) {
        co_await endAll();
        co_return;
    }
    // Set before the transfer for the same reason as `consultationSent_`; it also blocks a second
    // Merge until a refusal is certain.
    originalSent_ = true;
    const QString bridgeUri = operation_->bridgeUri;
    const QStringList mergedStates{QStringLiteral("merged")};
    const ThreeWayTransferResult result =
        co_await observeTransfer(ConferenceLeg::original, bridgeUri, mergedStates, generation);
    if (!alive || !flowCurrent(generation)) {
        co_return;
    }
    // The transfer result may arrive ahead of the server's state, so the state is read once more
    // before deciding.
    const std::optional<ThreeWayOperation> latest = co_await refresh(generation);
    if (!alive || !flowCurrent(generation)) {
        co_return;
    }
    const auto stateIs = [this](const char* state) {
        return operation_ && operation_->state == QLatin1String(state);
    };
    if (stateIs("merged")) {
        finishMerge();
        co_return;
    }
    // With no clear result nothing is reported or undone. `originalSent_` stays set, and `poll`
    // finishes the merge if "merged" shows up later.
    if (result.indeterminate) {
        error_ = QStringLiteral("Confirming the conference. Please wait, or end all calls.");
        co_return;
    }
    try {
        const QString id = operation_->id;
        // Tells the server the definite result and takes over the state it answers with. If the
        // report fails, the branches below go by the last known state.
        const ThreeWayOperation reported = co_await api_.reportMerge(id, result);
        if (!alive) {
            co_return;
        }
        apply(reported, generation);
    } catch (...) {
        if (!alive) {
            co_return;
        }
        logWarning(QStringLiteral("three_way_controller._transferOriginal"),
                   std::current_exception());
    }
    if (!flowCurrent(generation)) {
        co_return;
    }
    if (result.accepted) {
        const std::optional<QString> merged =
            co_await waitForState(mergedStates, kEvidenceTimeout, generation);
        if (!alive || !flowCurrent(generation)) {
            co_return;
        }
        if (merged) {
            finishMerge();
        } else {
            error_ = QStringLiteral("Transfer accepted. Waiting for conference confirmation…");
        }
    } else if (stateIs("merged")) {
        finishMerge();
    } else if (stateIs("consulting")) {
        // The transfer was refused and the server still has just the added caller, so the original
        // call remains here. Clearing the flag and returning to consulting opens `canMerge` again.
        originalSent_ = false;
        phase_ = ThreeWayPhase::consulting;
        error_ = QStringLiteral(
            "The original caller remains on hold. Retry Merge, return to the caller, or end all.");
    } else {
        // Neither merged nor consulting: the caller may be on the way, so the flag stays and
        // polling goes on.
        error_ =
            QStringLiteral("Checking whether the caller joined. Please wait, or end all calls.");
    }
}

// May be called repeatedly, as `poll` does on each read of a merged conference; the telephony side
// is told once. It runs under `withUpdatingVoice` because the phase is not yet connected while the
// calls change.
void ThreeWayController::finishMerge() {
    if (phase_ == ThreeWayPhase::connected) {
        return;
    }
    withUpdatingVoice([this] { telephony_.finishConferenceMerge(); });
    phase_ = ThreeWayPhase::connected;
    error_.reset();
    notify();
}

void ThreeWayController::schedulePoll() {
    pollTimer_.reset();
    if (disposed_ || !operation_ || phase_ == ThreeWayPhase::idle ||
        phase_ == ThreeWayPhase::ending) {
        return;
    }
    // The number is captured so that a poll from an ended flow finds itself outdated.
    const qint64 generation = flowGeneration_;
    pollTimer_ = env_.timers.singleShot(
        phase_ == ThreeWayPhase::connected ? kStablePollInterval : kPollInterval,
        [this, generation] { poll(generation); });
}

// Follows the server between the user's actions: it ends the flow when the operation closes,
// completes a late merge and arms the next poll. A failed read just leads to the next one.
QCoro::Task<> ThreeWayController::poll(qint64 generation) {
    const LifetimeGuard alive = lifetime_.guard();
    const std::optional<ThreeWayOperation> operation = co_await refresh(generation);
    if (!alive) {
        co_return;
    }
    // While a step is working it evaluates the state itself, so the poll leaves the decisions to
    // it.
    if (flowCurrent(generation) && !working_ && operation) {
        // The conference is over on the server. `endAll` clears the local side, and no further
        // poll is armed from here.
        if (operation->closed()) {
            co_await endAll();
            co_return;
        }
        if (operation->state == u"merged") {
            moveConsultation();
            finishMerge();
        } else if (operation->state == u"consulting" && consultationSent_ && !originalSent_ &&
                   phase_ == ThreeWayPhase::merging) {
            working_ = true;
            moveConsultation();
            try {
                co_await transferOriginal(generation);
            } catch (...) {
                if (!alive) {
                    co_return;
                }
                logWarning(QStringLiteral("three_way_controller._schedulePoll"),
                           std::current_exception());
                if (flowCurrent(generation)) {
                    error_ = QStringLiteral("Conference confirmation is delayed.");
                }
            }
            if (!alive) {
                co_return;
            }
            if (flowCurrent(generation)) {
                working_ = false;
            }
        }
    }
    if (flowCurrent(generation)) {
        notify();
        schedulePoll();
    }
}

// Gives up the added call and goes back to the original caller. `message` is shown if that call
// was restored; otherwise the user is told to resume it.
QCoro::Task<> ThreeWayController::cancel(bool force, std::optional<QString> message) {
    if (!force && !canCancel()) {
        co_return;
    }
    const LifetimeGuard alive = lifetime_.guard();
    const std::optional<ThreeWayOperation> operation = operation_;
    const std::optional<QString> owner = owner_;
    // Has to run before `resetFlow` clears the request id.
    noteAbandonedCreation();
    const qint64 generation = ++flowGeneration_;
    pollTimer_.reset();
    phase_ = ThreeWayPhase::ending;
    notify();
    bool restored = false;
    try {
        // The original caller is taken off hold before the server is cleaned up, so that the
        // caller does not wait through the cleanup's polling.
        restored = co_await telephony_.restoreConferenceOriginal();
    } catch (...) {
        if (!alive) {
            co_return;
        }
        logWarning(QStringLiteral("three_way_controller.cancel"), std::current_exception());
    }
    if (!alive) {
        co_return;
    }
    if (operation && owner) {
        const ThreeWayOperation open = *operation;
        const QString key = *owner;
        co_await cleanup(open, key, false);
        if (!alive) {
            co_return;
        }
    }
    if (flowCurrent(generation)) {
        resetFlow();
        resumeAbandonedCreation();
        // Set after `resetFlow`, which clears the error.
        error_ = restored ? message
                          : std::optional<QString>(QStringLiteral(
                                "The original call is still held. Use Resume to reconnect."));
        notify();
    }
}

// Ends the conference, or with `preserveSurvivor` keeps the remaining call. The calls are dealt
// with first, and the server operation is closed afterwards, which may take several polls.
QCoro::Task<> ThreeWayController::endAll(bool preserveSurvivor) {
    const LifetimeGuard alive = lifetime_.guard();
    const std::optional<ThreeWayOperation> operation = operation_;
    const std::optional<QString> owner = owner_;
    noteAbandonedCreation();
    // Outdates whatever step is running, so no gate has to be checked before ending.
    const qint64 generation = ++flowGeneration_;
    pollTimer_.reset();
    phase_ = ThreeWayPhase::ending;
    notify();
    withUpdatingVoice([this, preserveSurvivor] {
        if (preserveSurvivor) {
            telephony_.preserveConferenceSurvivor();
        } else {
            telephony_.endConference();
        }
    });
    if (operation && owner) {
        const ThreeWayOperation open = *operation;
        const QString key = *owner;
        co_await cleanup(open, key, true);
        if (!alive) {
            co_return;
        }
    }
    // Compares the counter directly, not through `flowCurrent`, so the flow is reset even without
    // an owner.
    if (!disposed_ && generation == flowGeneration_) {
        resetFlow();
        resumeAbandonedCreation();
        notify();
    }
}

QCoro::Task<> ThreeWayController::removeParticipant(ThreeWayParticipant participant) {
    // One removal at a time, and limited to invited and transferred participants, so a participant
    // with another role cannot be removed from here.
    if (phase_ != ThreeWayPhase::connected || removingParticipant_ || !participant.id ||
        (participant.role != u"invited" && participant.role != u"transferred") || !operation_) {
        co_return;
    }
    const LifetimeGuard alive = lifetime_.guard();
    const qint64 generation = flowGeneration_;
    removingParticipant_ = participant.id;
    error_.reset();
    notify();
    try {
        const QString id = operation_->id;
        const QString role = participant.role;
        const QString participantId = *participant.id;
        const ThreeWayOperation answer = co_await api_.removeParticipant(id, role, participantId);
        if (!alive) {
            co_return;
        }
        // The answer may already lack the participant. In that case `apply` clears
        // `removingParticipant_` and the loop below does not run.
        apply(answer, generation);
        const milliseconds deadline = env_.clock.monotonic() + kEvidenceTimeout;
        while (flowCurrent(generation) && removingParticipant_ &&
               env_.clock.monotonic() < deadline) {
            co_await refresh(generation);
            if (!alive) {
                co_return;
            }
            // Checked again after the read, so a confirmed removal does not wait another interval.
            if (removingParticipant_) {
                co_await wait(kPollInterval);
                if (!alive) {
                    co_return;
                }
            }
        }
        if (flowCurrent(generation) && removingParticipant_) {
            error_ =
                QStringLiteral("Participant removal has not been confirmed. Please try again.");
        }
    } catch (...) {
        if (!alive) {
            co_return;
        }
        logWarning(QStringLiteral("three_way_controller.removeParticipant"),
                   std::current_exception());
        if (flowCurrent(generation)) {
            error_ = QStringLiteral("Unable to disconnect this participant.");
        }
    }
    if (flowCurrent(generation)) {
        // Cleared on failure and timeout too, so that the removal can be tried again.
        removingParticipant_.reset();
        notify();
    }
}

}  // namespace nembra
