/*
 * Keeps one picture of the current call for the views, rebuilt when the voice service or the
 * three-way conference reports a change. Both lead to voiceStateChanged, which copies the call,
 * its transfer legs and its clock into the controller, or clears them when a shown call has gone,
 * and then notifies. Sessions are stored as mapped from the voice state and get their display
 * identity on reading, so a later lookup needs no rebuild. The gates answer from this picture and
 * the live services whether an action may run. Once disposed, the state reactions and notify do
 * nothing.
 */
#include "lib/features/calls/application/call_controller.h"

#include <algorithm>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/calls/application/call_texts.h"
#include "lib/features/calls/domain/call_session_mapping.h"

namespace nembra {
namespace {

bool isOneOf(VoiceTransferPhase phase, std::initializer_list<VoiceTransferPhase> phases) {
    return std::find(phases.begin(), phases.end(), phase) != phases.end();
}

bool isOneOf(ThreeWayPhase phase, std::initializer_list<ThreeWayPhase> phases) {
    return std::find(phases.begin(), phases.end(), phase) != phases.end();
}

// The consultation is being set up: the caller is put on hold, or the destination is called.
bool consultInProgress(VoiceTransferPhase phase) {
    return isOneOf(phase, {VoiceTransferPhase::holdingPrimary, VoiceTransferPhase::dialingConsult,
                           VoiceTransferPhase::consultRinging});
}

bool isLive(const std::optional<VoiceCall>& call) {
    return call &&
           (call->phase() == VoiceCallPhase::active || call->phase() == VoiceCallPhase::held);
}

}  // namespace

CallController::CallController(CallControllerServices services, QObject* parent)
    : QObject(parent),
      voice_(services.voice),
      identities_(services.identities),
      threeWay_(services.threeWay),
      feedback_(std::move(services.feedback)),
      notifications_(std::move(services.notifications)),
      clock_(services.clock),
      timers_(services.timers),
      log_(services.log) {
    // The listeners are in place before the closing voiceStateChanged, which takes in a call that
    // already exists. The notification service is told to initialize before that pass because the
    // pass may raise an incoming alert.
    voiceListener_ = voice_.addStateListener([this] { voiceStateChanged(); });
    threeWayListener_ = threeWay_.addChangeListener([this] { conferenceChanged(); });
    identityListener_ = identities_.addChangeListener([this] { identitiesChanged(); });
    actionListener_ = notifications_->addActionListener(
        [this](const CallNotificationAction& action) { notificationAction(action); });
    runNotification([](CallNotificationService& service) { return service.initialize(); });
    voiceStateChanged();
}

CallController::~CallController() {
    dispose();
}

// --- What the views read

std::optional<CallSession> CallController::session() const {
    return identified(session_);
}

std::optional<CallSession> CallController::consultTransferSession() const {
    return identified(consultTransferSession_);
}

std::optional<CallSession> CallController::primaryTransferSession() const {
    return identified(primaryTransferSession_);
}

std::optional<CallSession> CallController::identified(
    const std::optional<CallSession>& stored) const {
    if (!stored) {
        return std::nullopt;
    }
    return withIdentity(*stored, identities_.display(stored->number(), stored->name()));
}

bool CallController::holdPending() const {
    return voice_.state().holdPending();
}

bool CallController::isConferenceActive() const {
    return !conferenceIdle();
}

bool CallController::conferenceIdle() const {
    return threeWay_.phase() == ThreeWayPhase::idle;
}

QString CallController::elapsedLabel() const {
    return nembra::elapsedLabel(elapsedSeconds_);
}

QString CallController::dtmfDigits() const {
    return realCallId_ ? dtmfDigits_.value(*realCallId_) : QString();
}

// The controller's own banner comes first. A conference error is passed on only in the idle phase.
std::optional<QString> CallController::error() const {
    if (error_) {
        return error_;
    }
    return conferenceIdle() ? threeWay_.error() : std::nullopt;
}

bool CallController::hasCurrentCall() const {
    return voice_.state().currentCall().has_value();
}

// --- Gates

bool CallController::canStartCall() const {
    const VoiceState& state = voice_.state();
    return !session_ && state.connectionUsable();
}

// A held call can still be controlled, but not while the conference is working or in a phase other
// than these three.
bool CallController::canControlCall() const {
    return session_ && session_->phase() == CallPhase::active && !threeWay_.working() &&
           isOneOf(threeWay_.phase(),
                   {ThreeWayPhase::idle, ThreeWayPhase::consulting, ThreeWayPhase::connected}) &&
           isLive(voice_.state().currentCall());
}

bool CallController::transferBusy() const {
    return voice_.state().holdPending() || consultInProgress(transferPhase_) ||
           transferPhase_ == VoiceTransferPhase::completing;
}

// Narrower than canControlCall: the conference phase consulting passes there but not here, and
// neither does a pending hold or a transfer being set up or completed.
bool CallController::canHold() const {
    return canControlCall() && !transferBusy() &&
           isOneOf(threeWay_.phase(), {ThreeWayPhase::idle, ThreeWayPhase::connected});
}

bool CallController::canTransfer() const {
    return conferenceIdle() && transferPhase_ != VoiceTransferPhase::completing;
}

// The remembered mode matters in the completing phase: once the consultation leg has gone, warm is
// what tells this transfer from one made without a consultation.
bool CallController::isWarmTransferActive() const {
    return conferenceIdle() &&
           (consultTransferSession_.has_value() || consultInProgress(transferPhase_) ||
            transferPhase_ == VoiceTransferPhase::consultConnected ||
            (transferPhase_ == VoiceTransferPhase::completing &&
             transferMode_ == CallTransferMode::warm));
}

bool CallController::canSwitchTransferLeg() const {
    return transferPhase_ == VoiceTransferPhase::consultConnected &&
           !voice_.state().holdPending() && primaryTransferSession_ && consultTransferSession_;
}

bool CallController::canAddCall() const {
    return threeWay_.canBegin();
}

bool CallController::canRetryConferenceSetup() const {
    return threeWay_.readiness() == ThreeWayReadiness::failed && !threeWay_.working() &&
           !isOneOf(threeWay_.phase(), {ThreeWayPhase::merging, ThreeWayPhase::ending});
}

// Returns true when the action must be refused, so a caller can log and leave in one test. For
// example, closed(false, "hold", "canHold") logs "hold ignored: needs canHold" and returns true.
bool CallController::closed(bool open, const char* operation, const char* gate) const {
    if (!open) {
        log_.write(LogSeverity::debug, LogSource::app,
                   QStringLiteral("%1 ignored: needs %2")
                       .arg(QLatin1String(operation), QLatin1String(gate)),
                   {.operation = QStringLiteral("call_controller.") + QLatin1String(operation)});
    }
    return !open;
}

// --- State reactions

void CallController::voiceStateChanged() {
    if (disposed_) {
        return;
    }
    // Held by value so that the steps below work on one snapshot, even if something they call
    // changes the voice state.
    const VoiceState state = voice_.state();
    if (state.currentCall()) {
        currentCallChanged(state, *state.currentCall());
    } else {
        noCurrentCall(state);
    }
}

// realCallId_ tells a call that ended from one that never came to exist. With neither a shown call
// nor a request being placed this only notifies, so an error that stays in the voice state is not
// raised again.
void CallController::noCurrentCall(const VoiceState& state) {
    if (realCallId_) {
        // The call that was shown has gone; the far end or the service ended it.
        realCallId_.reset();
        placingRealCall_ = false;
        dropSession();
        stopIncomingAlert();
        if (state.error()) {
            showError(*state.error());
            return;
        }
    } else if (placingRealCall_ && state.error()) {
        // The request failed before any call existed.
        endCall();
        showError(*state.error());
        return;
    }
    notify();
}

void CallController::currentCallChanged(const VoiceState& state, const VoiceCall& call) {
    // An error equal to the one on show is left alone, so repeated state changes do not restart
    // its timer.
    if (!state.error()) {
        clearError();
    } else if (state.error() != error_) {
        showError(*state.error());
    }
    // Must come before isWarmTransferActive below, which reads the transfer fields copied here.
    copyTransferState(state);

    // From here on, a state without a call means that this one has ended, and the setup timer is
    // no longer needed.
    realCallId_ = call.id();
    callSetupTimer_.reset();
    placingRealCall_ = false;

    const bool bridging = isWarmTransferActive() || !conferenceIdle();
    const CallPhase phase = sessionPhaseOf(call, bridging);
    if (phase == CallPhase::incoming && call.direction() == VoiceCallDirection::incoming) {
        alertIfNew(call);
    }
    if (phase == CallPhase::incoming) {
        runFeedback([](CallAudioFeedback& tones) { return tones.startRingtone(); });
    } else {
        stopIncomingAlert();
    }
    session_ = sessionOf(call, phase);
    resolveShownNumbers();
    if (phase == CallPhase::active) {
        startClock(call.startedAt().value_or(clock_.now()));
    } else {
        stopClock();
    }
    notify();
}

void CallController::copyTransferState(const VoiceState& state) {
    transferPhase_ = state.transferPhase();
    activeTransferLeg_ = state.activeTransferLeg();
    transferError_ = state.transferError();
    primaryTransferSession_ = transferLeg(state.primaryCall());
    consultTransferSession_ = transferLeg(state.consultCall());
    // The mode is noted while the consultation can be seen and is not taken back here, since
    // isWarmTransferActive relies on it during completion.
    if (isWarmTransferActive()) {
        transferMode_ = CallTransferMode::warm;
    }
    if (transferPhase_ == VoiceTransferPhase::idle) {
        transferringTo_.reset();
    } else if (transferPhase_ == VoiceTransferPhase::completing) {
        // The consultation's name wins; without that leg an earlier destination stays, and the
        // general text fills in only when there is none.
        if (consultTransferSession_) {
            transferringTo_ = consultTransferSession_->name();
        } else if (!transferringTo_) {
            transferringTo_ = call_texts::kTransferDestination;
        }
    }
}

std::optional<CallSession> CallController::transferLeg(const std::optional<VoiceCall>& call) const {
    if (!call) {
        return std::nullopt;
    }
    return sessionOf(*call, CallPhase::active);
}

// The voice state can change several times while one call rings; the id keeps it to one
// notification. The name is remembered so that identitiesChanged can tell whether the notification
// is out of date.
void CallController::alertIfNew(const VoiceCall& call) {
    if (call.id() == notifiedIncomingCallId_) {
        return;
    }
    const QString name = identities_.display(call.number(), call.name()).name;
    notifiedIncomingCallId_ = call.id();
    notifiedCallerName_ = name;
    runNotification([id = call.id(), name, number = call.number()](CallNotificationService& s) {
        return s.showIncomingCall(id, name, number);
    });
}

void CallController::resolveShownNumbers() {
    for (const auto* stored : {&session_, &primaryTransferSession_, &consultTransferSession_}) {
        if (*stored) {
            resolve((*stored)->number());
        }
    }
}

void CallController::conferenceChanged() {
    if (disposed_) {
        return;
    }
    if (!conferenceIdle()) {
        isTransferOpen_ = false;
    }
    // The session phase depends on whether the conference is idle, so the voice state is worked
    // through again even though it did not change itself.
    voiceStateChanged();
}

void CallController::identitiesChanged() {
    if (disposed_) {
        return;
    }
    resolveShownNumbers();
    // session() applies the names known now; the notification is updated only when the result
    // differs from the name it was last given.
    const std::optional<CallSession> shown = session();
    if (notifiedIncomingCallId_ && shown && shown->phase() == CallPhase::incoming &&
        shown->name() != notifiedCallerName_) {
        notifiedCallerName_ = shown->name();
        runNotification([id = *notifiedIncomingCallId_, name = shown->name(),
                         number = shown->number()](CallNotificationService& s) {
            return s.updateIncomingCall(id, name, number);
        });
    }
    notify();
}

// --- Shared steps

void CallController::resetTimers() {
    elapsedTimer_.reset();
    callSetupTimer_.reset();
}

// keepPickerOpen leaves the picker open and its target in place, while the rest of the transfer
// state is reset.
void CallController::clearTransferFlow(bool keepPickerOpen) {
    ++transferAttempt_;
    isTransferOpen_ = keepPickerOpen;
    transferMode_.reset();
    transferPhase_ = VoiceTransferPhase::idle;
    activeTransferLeg_.reset();
    primaryTransferSession_.reset();
    consultTransferSession_.reset();
    transferError_.reset();
    transferringTo_.reset();
    if (!keepPickerOpen) {
        transferTarget_.clear();
    }
}

void CallController::resetTransientState() {
    clearTransferFlow();
    dtmfDigits_.clear();
    isKeypadOpen_ = false;
}

// Leaves realCallId_ and placingRealCall_ alone; noCurrentCall resets them itself before calling
// this.
void CallController::dropSession() {
    resetTimers();
    resetTransientState();
    session_.reset();
    elapsedSeconds_ = 0;
}

// The old timer goes first; left running, it would remove the new text early.
void CallController::showError(const QString& text) {
    errorTimer_.reset();
    error_ = text;
    notify();
    errorTimer_ = timers_.singleShot(kErrorBannerTime, [this] {
        error_.reset();
        notify();
    });
}

void CallController::clearError() {
    errorTimer_.reset();
    error_.reset();
}

// The elapsed time is worked out from the start on each tick, not counted up, so late ticks cause
// no drift: 61,900 ms gives 61 seconds. A start later than now gives 0.
void CallController::startClock(const QDateTime& start) {
    elapsedTimer_.reset();
    const auto recompute = [this, start] {
        elapsedSeconds_ = std::max<qint64>(start.msecsTo(clock_.now()) / 1000, 0);
    };
    recompute();
    elapsedTimer_ = timers_.repeating(kClockTick, [this, recompute] {
        recompute();
        notify();
    });
}

void CallController::stopClock() {
    elapsedTimer_.reset();
    elapsedSeconds_ = 0;
}

void CallController::notify() {
    if (disposed_) {
        return;
    }
    notifyListeners();
    Q_EMIT changed();
}

// --- Disposal

void CallController::dispose() {
    if (disposed_) {
        return;
    }
    // The listeners are dropped before the services are shut down, so that nothing reported
    // meanwhile starts a new alert or timer.
    threeWayListener_.reset();
    voiceListener_.reset();
    identityListener_.reset();
    actionListener_.reset();
    dismissIncomingNotification();
    runFeedback([](CallAudioFeedback& tones) { return tones.dispose(); });
    runNotification([](CallNotificationService& service) { return service.dispose(); });
    errorTimer_.reset();
    resetTimers();
    disposed_ = true;
    lifetime_.end();
    disposeNotifier();
}

}  // namespace nembra
