/*
 * Holds and resumes call legs and transfers calls, either directly by REFER or after a
 * consultation call. activeCall_ is the leg in use, primaryCall_ and consultCall_ are the two
 * sides of a warm transfer, and state_ carries their snapshots and the phase. startConsultTransfer
 * holds the primary and dials, adoptConsult records the new leg, and completeAttendedTransfer
 * joins the two; resumePrimaryAfterConsult is the way back after a cancel or failure. New
 * transfers and cancels raise transferGeneration_, so a coroutine that wakes with an older number
 * stops.
 */
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/uncaught_error_hook.h"
#include "lib/features/voice/application/sip_hold_adapter.h"
#include "lib/features/voice/application/sip_ua_voice_service.h"
#include "lib/features/voice/application/voice_destination.h"

namespace nembra {

namespace {

bool isConnected(const VoiceCall& call) {
    // A held call counts as connected, so a warm transfer can start from a call that is already on
    // hold.
    return call.phase() == VoiceCallPhase::active || call.phase() == VoiceCallPhase::held;
}

}  // namespace

// --- Hold

bool SipUaVoiceService::isLeg(const CallPtr& call) const {
    // The null test comes first because unset legs are null too, and a null call would otherwise
    // match one of them.
    return call && (call == primaryCall_ || call == consultCall_ || call == bridgeCall_);
}

QCoro::Task<bool> SipUaVoiceService::changeHold(CallPtr call, bool held) {
    LifetimeGuard life = lifetime_.guard();
    // Counts hold changes that are queued or running. With two of them, the first to finish leaves
    // 1, so holdPending stays true until the second is done. Transfers and leg switches refuse to
    // start while it is above zero.
    ++pendingHoldActions_;
    publish({.holdPending = true, .clearError = true});
    bool confirmed = false;
    try {
        // Named, so that no temporary lives across the wait.
        SerialChain::Step<bool> step = [this, call, held] { return holdStep(call, held); };
        QCoro::Task<bool> queued = holdOperations_.run<bool>(std::move(step));
        confirmed = co_await std::move(queued);
    } catch (const std::exception& failure) {
        // A hold step that throws a standard exception is logged and reported as not confirmed, so
        // callers only need to test the result.
        if (life) {
            logFailure(LogSeverity::warning, LogSource::sip, u"ortane_voice_service._changeHold"_qs,
                       failure);
        }
    }
    if (!life) {
        co_return false;
    }
    // A caught failure passes here too, which keeps the count balanced. Without that, toggleHold
    // and the transfers would stay blocked.
    --pendingHoldActions_;
    publish({.holdPending = pendingHoldActions_ > 0});
    co_return confirmed;
}

QCoro::Task<bool> SipUaVoiceService::holdStep(CallPtr call, bool held) {
    LifetimeGuard life = lifetime_.guard();
    // The step may have waited its turn in holdOperations_, and the call can have ended since it
    // was queued.
    if (!isLeg(call) || destroying_) {
        co_return false;
    }
    const bool confirmed = co_await SipHoldAdapter::setHeld({timers_, log_}, call, held);
    // Tested again after the wait: a leg that ended meanwhile yields false without an error about
    // a call that no longer exists.
    if (!life || !isLeg(call) || destroying_) {
        co_return false;
    }
    if (confirmed) {
        publish({.clearError = true});
    } else {
        publish({.error = held ? u"Hold was not confirmed. Please try again."_qs
                               : u"Resume was not confirmed. Please try again."_qs});
    }
    co_return confirmed;
}

void SipUaVoiceService::toggleHold() {
    // A request during a pending change is dropped, not queued, because the snapshot read below
    // may not show that change yet and the toggle could go the wrong way.
    if (!activeCall_ || !state_.currentCall() || pendingHoldActions_ > 0) {
        return;
    }
    const bool held = !state_.currentCall()->isHeld();
    errors_.detach(changeHold(activeCall_, held), u"ortane_voice_service.toggleHold"_qs);
}

// --- Blind transfer

void SipUaVoiceService::setTransferFailure(const QString& text) {
    publish({.transferPhase = VoiceTransferPhase::failed, .transferError = text});
}

QCoro::Task<bool> SipUaVoiceService::blindTransfer(QString destination) {
    LifetimeGuard life = lifetime_.guard();
    // Returns without publishing a transfer failure, unlike the refusals below.
    if (conferenceManaged_) {
        co_return false;
    }
    if (!activeCall_ || !credentials_ || consultCall_ || pendingHoldActions_ > 0) {
        setTransferFailure(u"The active call is not ready to transfer."_qs);
        co_return false;
    }
    const QString number = normalizeDestination(destination);
    if (number.isEmpty()) {
        setTransferFailure(u"Enter an extension or phone number."_qs);
        co_return false;
    }
    // Raised only after the checks, so a refused request does not make a running transfer's number
    // stale.
    const std::int64_t generation = ++transferGeneration_;
    const CallPtr call = activeCall_;
    publish({.transferPhase = VoiceTransferPhase::completing, .clearTransferError = true});
    const SipReferResult result =
        co_await SipReferAdapter::send(referContext(), call, targetFor(number));
    // A newer transfer, a cancel or a change of the active call makes this answer stale, so its
    // result is neither published nor acted on.
    if (!life || generation != transferGeneration_ || call != activeCall_) {
        co_return false;
    }
    if (result.accepted) {
        // The call's end event ends the transfer phase.
        hangupCall(call, u"The transferred call could not be released"_qs);
        co_return true;
    }
    setTransferFailure(result.message.value_or(u"Blind transfer failed."_qs));
    co_return false;
}

// --- Warm transfer: the consultation leg

void SipUaVoiceService::clearPendingConsult() {
    // Drops the whole pending request. adoptConsult clears only the first two fields, because it
    // still needs the name and number for its snapshot.
    pendingConsultCall_ = false;
    pendingConsultAttempt_.reset();
    pendingConsultName_.reset();
    pendingConsultNumber_.reset();
}

void SipUaVoiceService::releaseAttemptOf(const CallPtr& call) {
    // Accepts null and calls without an attempt, so callers can pass consultCall_ unchecked.
    if (call) {
        if (const auto attempt = call->appAttempt()) {
            releaseOutboundMedia(*attempt);
        }
    }
}

QCoro::Task<bool> SipUaVoiceService::startConsultTransfer(QString destination,
                                                          std::optional<QString> name) {
    LifetimeGuard life = lifetime_.guard();
    // Before a warm transfer has named a primary leg, the active call takes that role; the
    // snapshot falls back the same way.
    const CallPtr primary = primaryCall_ ? primaryCall_ : activeCall_;
    const std::optional<VoiceCall> snapshot =
        state_.primaryCall() ? state_.primaryCall() : state_.currentCall();
    if (!credentials_ || !primary || !snapshot || !isConnected(*snapshot)) {
        setTransferFailure(
            u"The primary call must be connected before starting a warm transfer."_qs);
        co_return false;
    }
    // pendingConsultCall_ covers the time between the request and adoptConsult, when consultCall_
    // is still null.
    if (consultCall_ || pendingConsultCall_ || pendingHoldActions_ > 0) {
        setTransferFailure(u"A consult call is already active."_qs);
        co_return false;
    }
    const QString number = normalizeDestination(destination);
    if (number.isEmpty()) {
        setTransferFailure(u"Enter a consult extension or phone number."_qs);
        co_return false;
    }
    const std::int64_t generation = ++transferGeneration_;
    primaryCall_ = primary;
    activeCall_ = primary;
    // Set before the first wait, so a second request arriving during the hold is refused above.
    pendingConsultCall_ = true;
    pendingConsultName_ = name && !name->trimmed().isEmpty() ? name->trimmed() : number;
    pendingConsultNumber_ = number;
    // The primary snapshot must be in state_ from here on: resumePrimaryAfterConsult gives up when
    // it finds none.
    publish({.primaryCall = *snapshot,
             .transferPhase = VoiceTransferPhase::holdingPrimary,
             .activeTransferLeg = VoiceTransferLeg::primary,
             .clearTransferError = true});

    // The consult call is dialed only once the primary is confirmed on hold, so the two are not
    // live together.
    const bool held = co_await changeHold(primary, true);
    const auto superseded = [&] {
        // life is tested first because the other operands read members of the service.
        return !life || generation != transferGeneration_ || destroying_;
    };
    // The pending fields are left alone: cancelConsultTransfer has already reset them, and
    // clearing here could wipe those of a newer request.
    if (superseded() || primaryCall_ != primary) {
        co_return false;
    }
    if (!held) {
        clearPendingConsult();
        setTransferFailure(u"Hold was not confirmed; the consult call was not placed."_qs);
        co_return false;
    }

    const std::int64_t attempt = nextAttempt();
    // Stored before the session starts, so that cancelConsultTransfer can release the attempt's
    // media while the start is still being awaited.
    pendingConsultAttempt_ = attempt;
    // Carries the text out of the handler, because C++ does not allow co_await inside a catch
    // block and the resume has to be awaited.
    std::optional<QString> failure;
    try {
        const bool started = co_await startOutboundSession(targetFor(number), attempt);
        if (superseded()) {
            co_return false;
        }
        if (started) {
            // adoptConsult or a later event may have moved the phase on during the wait; only an
            // untouched holdingPrimary is advanced, so the phase never steps back here.
            if (state_.transferPhase() == VoiceTransferPhase::holdingPrimary) {
                publish({.transferPhase = VoiceTransferPhase::dialingConsult,
                         .clearTransferError = true});
            }
            co_return true;
        }
        failure = u"The consult call could not be started."_qs;
    } catch (const std::exception& error) {
        if (!life) {
            co_return false;
        }
        logFailure(LogSeverity::error, LogSource::sip,
                   u"ortane_voice_service.startConsultTransfer"_qs, error);
        failure = u"The consult call could not be started: "_qs + QString::fromUtf8(error.what());
    }
    if (superseded()) {
        co_return false;
    }
    clearPendingConsult();
    // Dialing failed with the primary on hold, so it is resumed, and the text is published as the
    // transfer error.
    co_await resumePrimaryAfterConsult(failure);
    co_return false;
}

void SipUaVoiceService::adoptConsult(const CallPtr& call, const QString& id) {
    // From here consultCall_ stands for the request. The attempt number is dropped because
    // releaseAttemptOf can get it from the call itself.
    pendingConsultCall_ = false;
    pendingConsultAttempt_.reset();
    consultCall_ = call;
    activeCall_ = call;
    const VoiceCall snapshot = snapshotFor(call, id, VoiceCallPhase::connecting,
                                           pendingConsultName_, pendingConsultNumber_);
    publish({.currentCall = snapshot,
             .consultCall = snapshot,
             .transferPhase = VoiceTransferPhase::dialingConsult,
             .activeTransferLeg = VoiceTransferLeg::consult,
             .clearTransferError = true,
             .clearError = true});
}

void SipUaVoiceService::activateTransferLeg(VoiceTransferLeg leg) {
    const bool primary = leg == VoiceTransferLeg::primary;
    const CallPtr call = primary ? primaryCall_ : consultCall_;
    const std::optional<VoiceCall> snapshot = primary ? state_.primaryCall() : state_.consultCall();
    if (!call || !snapshot) {
        return;
    }
    const VoiceCall active = snapshot->copyWith({.phase = VoiceCallPhase::active, .isHeld = false});
    const std::optional<VoiceCall> other = primary ? state_.consultCall() : state_.primaryCall();
    // Both legs change in one publish, so observers do not see the two of them active in between.
    VoiceState::Changes changes{.currentCall = active, .activeTransferLeg = leg};
    (primary ? changes.primaryCall : changes.consultCall) = active;
    if (other) {
        (primary ? changes.consultCall : changes.primaryCall) =
            other->copyWith({.phase = VoiceCallPhase::held, .isHeld = true});
    }
    activeCall_ = call;
    publish(changes);
    // Both legs share one renderer, so its source has to follow the leg in use.
    if (active.remoteStream()) {
        startAttachRemoteStream(active.remoteStream(), active.id());
    }
}

void SipUaVoiceService::switchTransferLeg(VoiceTransferLeg leg) {
    if (state_.transferPhase() != VoiceTransferPhase::consultConnected || !primaryCall_ ||
        !consultCall_ || pendingHoldActions_ > 0 || state_.activeTransferLeg() == leg) {
        return;
    }
    errors_.detach(runSwitchTransferLeg(leg), u"ortane_voice_service.switchTransferLeg"_qs);
}

QCoro::Task<> SipUaVoiceService::runSwitchTransferLeg(VoiceTransferLeg leg) {
    LifetimeGuard life = lifetime_.guard();
    // Read but not raised: a switch does not supersede a transfer, while a transfer or cancel
    // begun during the waits stops the switch.
    const std::int64_t generation = transferGeneration_;
    const CallPtr previous = activeCall_;
    const CallPtr wanted = leg == VoiceTransferLeg::primary ? primaryCall_ : consultCall_;
    // Both legs are never live at once: the active one is held before the other resumes.
    const bool held = co_await changeHold(previous, true);
    // Without a confirmed hold the switch ends here, and the previous leg remains the active one.
    if (!life || !held || generation != transferGeneration_ || !isLeg(wanted)) {
        co_return;
    }
    const bool resumed = co_await changeHold(wanted, false);
    if (!life || generation != transferGeneration_) {
        co_return;
    }
    if (resumed) {
        activateTransferLeg(leg);
    } else {
        // The wanted leg did not resume, so the previous one is taken off hold again. activeCall_
        // still points at it, since activateTransferLeg has not run.
        co_await changeHold(previous, false);
    }
}

void SipUaVoiceService::cancelConsultTransfer() {
    // Raised first, so that a startConsultTransfer or completeAttendedTransfer still waiting does
    // nothing more when it wakes.
    ++transferGeneration_;
    // Before adoption the media is found through the pending attempt, afterwards through the
    // consult call; a cancel can come at either stage.
    if (pendingConsultAttempt_) {
        releaseOutboundMedia(*pendingConsultAttempt_);
    }
    releaseAttemptOf(consultCall_);
    pendingConsultAttempt_.reset();
    // Covers the hangup below: if the call's end is reported during it, finishConsultCall does not
    // present it as a failure. resumePrimaryAfterConsult clears the flag.
    cancellingConsultCall_ = true;
    pendingConsultCall_ = false;
    if (consultCall_) {
        hangupCall(consultCall_, u"The consult call could not be ended"_qs);
    }
    consultCall_.reset();
    pendingConsultName_.reset();
    pendingConsultNumber_.reset();
    errors_.detach(resumePrimaryAfterConsult(std::nullopt),
                   u"ortane_voice_service.resumePrimaryAfterConsult"_qs);
}

void SipUaVoiceService::finishConsultCall(const QString& description, bool isFailure) {
    // A copy is needed because the member is reset before the comparison with activeCall_.
    const CallPtr consult = consultCall_;
    releaseAttemptOf(consult);
    consultCall_.reset();
    // After a switch back to the primary the consult is not the leg in use, and activeCall_ stays
    // as it is.
    if (activeCall_ == consult) {
        activeCall_ = primaryCall_;
    }
    pendingConsultName_.reset();
    pendingConsultNumber_.reset();
    // The consult may end while the REFER is still unanswered. completeAttendedTransfer then
    // decides from the result; resuming the primary here would interfere with it.
    if (completingAttendedTransfer_) {
        return;
    }
    // Reads and clears the flag in one step, so one cancel hides the failure of one consult only.
    const bool cancelling = std::exchange(cancellingConsultCall_, false);
    std::optional<QString> failure;
    if (isFailure && !cancelling) {
        failure = description;
    }
    errors_.detach(resumePrimaryAfterConsult(failure),
                   u"ortane_voice_service.resumePrimaryAfterConsult"_qs);
}

// Ends the consultation and returns to the primary leg. Without a failure text the phase becomes
// idle, with one it becomes failed; the resume is tried in both cases.
QCoro::Task<> SipUaVoiceService::resumePrimaryAfterConsult(std::optional<QString> failure) {
    LifetimeGuard life = lifetime_.guard();
    consultCall_.reset();
    clearPendingConsult();
    cancellingConsultCall_ = false;
    completingAttendedTransfer_ = false;
    // The primary can end during the consultation. There is nothing to resume then, and a failure
    // text passed in wins over the general one.
    if (!primaryCall_ || !state_.primaryCall()) {
        setTransferFailure(failure.value_or(u"The primary call is no longer available."_qs));
        co_return;
    }
    const CallPtr primary = primaryCall_;
    activeCall_ = primary;
    // Published before the resume is awaited, so the primary is already shown as the current call
    // during the wait.
    publish({.currentCall = *state_.primaryCall(), .clearConsultCall = true});
    const bool resumed = co_await changeHold(primary, false);
    if (!life || primaryCall_ != primary || destroying_ || !state_.primaryCall()) {
        co_return;
    }
    // An earlier failure keeps its own text; an unconfirmed resume is reported only when nothing
    // else went wrong.
    if (!failure && !resumed) {
        failure = u"The caller could not be resumed. Use Resume to try again."_qs;
    }
    // Read again because the snapshot may have changed during the wait.
    const VoiceCall snapshot = *state_.primaryCall();
    VoiceState::Changes changes{
        .currentCall = snapshot,
        .primaryCall = snapshot,
        .transferPhase = failure ? VoiceTransferPhase::failed : VoiceTransferPhase::idle,
        .activeTransferLeg = VoiceTransferLeg::primary,
        .transferError = failure,
        .clearConsultCall = true,
        .clearTransferError = !failure};
    publish(changes);
    if (snapshot.remoteStream()) {
        startAttachRemoteStream(snapshot.remoteStream(), snapshot.id());
    }
}

// --- Warm transfer: completion

QCoro::Task<bool> SipUaVoiceService::completeAttendedTransfer() {
    LifetimeGuard life = lifetime_.guard();
    if (conferenceManaged_) {
        co_return false;
    }
    const std::optional<VoiceCall> consultSnapshot = state_.consultCall();
    if (!primaryCall_ || !consultCall_ || !credentials_ || pendingHoldActions_ > 0 ||
        !consultSnapshot || state_.transferPhase() != VoiceTransferPhase::consultConnected) {
        setTransferFailure(u"Both calls must be connected before completing a warm transfer."_qs);
        co_return false;
    }
    const std::int64_t generation = ++transferGeneration_;
    // Must be set before the wait, so that finishConsultCall leaves the primary alone if the
    // consult ends early.
    completingAttendedTransfer_ = true;
    publish({.transferPhase = VoiceTransferPhase::completing, .clearTransferError = true});
    // Local copies, because consultCall_ can be reset during the wait while the consult still has
    // to be hung up.
    const CallPtr primary = primaryCall_;
    const CallPtr consult = consultCall_;
    const SipReferResult result = co_await SipReferAdapter::send(
        referContext(), primary, targetFor(normalizeDestination(consultSnapshot->number())),
        consult);
    // The target may end the replaced consultation before the transferee's NOTIFY arrives.
    const bool consultUnchanged = consultCall_ == consult || !consultCall_;
    if (!life || generation != transferGeneration_ || primaryCall_ != primary ||
        !consultUnchanged) {
        co_return false;
    }
    if (result.accepted) {
        // Call state is cleared before the hangups, which work on the local copies.
        finishTransferredCall();
        hangupCall(consult, u"The consult call could not be released"_qs);
        hangupCall(primary, u"The caller could not be released"_qs);
        co_return true;
    }
    completingAttendedTransfer_ = false;
    hangupCall(consult, u"The consult call could not be ended"_qs);
    consultCall_.reset();
    // A refused transfer costs the consult call but keeps the primary, which is resumed with the
    // refusal as its transfer error.
    co_await resumePrimaryAfterConsult(result.message.value_or(u"Warm transfer failed."_qs));
    co_return false;
}

void SipUaVoiceService::publishCallsCleared() {
    publish({.transferPhase = VoiceTransferPhase::idle,
             .clearCurrentCall = true,
             .clearPrimaryCall = true,
             .clearConsultCall = true,
             .clearActiveTransferLeg = true,
             .clearTransferError = true,
             .clearError = true});
}

void SipUaVoiceService::emitAnswered(const VoiceCall& snapshot) {
    emitCompleted(snapshot, snapshot.direction() == VoiceCallDirection::incoming
                                ? VoiceCallDisposition::incoming
                                : VoiceCallDisposition::outgoing);
}

void SipUaVoiceService::finishTransferredCall() {
    invalidatePendingCalls();
    // Taken before the cleanup below, because publishCallsCleared empties both snapshots in
    // state_.
    const std::optional<VoiceCall> snapshot =
        state_.primaryCall() ? state_.primaryCall() : state_.currentCall();
    if (snapshot) {
        // Reports the call as completed by its direction, because the transfer ends it here after
        // it was answered.
        emitAnswered(*snapshot);
    }
    forgetLegs();
    detachRenderer();
    publishCallsCleared();
}

}  // namespace nembra
