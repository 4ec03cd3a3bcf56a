/*
 * Runs blind and warm transfers, the picker that starts them, and the entry into three-way
 * calling. Each transfer first sets its phase and notifies, then takes a new transferAttempt_ and
 * hands the voice service's request to awaitTransfer, which turns a refusal into the failed phase
 * with an error text. An accepted request does not end the flow here; it closes the picker at
 * most. Three-way requests run detached, with failures logged only.
 */
#include <exception>

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/calls/application/call_controller.h"
#include "lib/features/calls/application/call_texts.h"
#include "lib/features/calls/application/detached_request.h"

namespace nembra {
namespace {

// Turns an empty name into no name, so that value_or can fall back to the number and the voice
// service is not given a blank one.
std::optional<QString> given(const QString& displayName) {
    return displayName.isEmpty() ? std::nullopt : std::optional(displayName);
}

}  // namespace

void CallController::toggleTransferPicker() {
    // A warm transfer keeps the picker reachable even when the session's phase is not active,
    // since it is also where that transfer is followed.
    const bool open = canTransfer() && session_ &&
                      (session_->phase() == CallPhase::active || isWarmTransferActive());
    if (closed(open, "toggleTransferPicker", "canTransfer and a connected call")) {
        return;
    }
    isTransferOpen_ = !isTransferOpen_;
    // During a warm transfer there is no mode left to choose, so the picker opens directly on the
    // warm page.
    if (isTransferOpen_ && isWarmTransferActive()) {
        transferMode_ = CallTransferMode::warm;
    }
    notify();
}

void CallController::selectTransferMode(CallTransferMode mode) {
    if (closed(session_ && !isWarmTransferActive() && !transferBusy(), "selectTransferMode",
               "a call and no transfer under way")) {
        return;
    }
    transferMode_ = mode;
    transferError_.reset();
    notify();
}

void CallController::selectTransferModeNamed(const QString& mode) {
    if (mode == QLatin1String("blind")) {
        selectTransferMode(CallTransferMode::blind);
    } else if (mode == QLatin1String("warm")) {
        selectTransferMode(CallTransferMode::warm);
    }
}

void CallController::showTransferModes() {
    if (closed(!isWarmTransferActive() && !transferBusy(), "showTransferModes",
               "no transfer under way")) {
        return;
    }
    transferMode_.reset();
    transferError_.reset();
    notify();
}

// --- Blind transfer

void CallController::blindTransferTo(const QString& target, const QString& displayName) {
    // The completing phase is tested here as well, so a second press during the handover finds the
    // gate closed.
    const bool open = conferenceIdle() && transferPhase_ != VoiceTransferPhase::completing &&
                      canControlCall() && !transferBusy() && !isWarmTransferActive();
    const QString trimmed = target.trimmed();
    if (closed(open, "blindTransferTo", "canControlCall and no transfer under way") ||
        trimmed.isEmpty()) {
        return;
    }
    transferringTo_ = given(displayName).value_or(target);
    transferError_.reset();
    // Set before the request starts, because the voice service may call back from inside
    // blindTransfer and listeners should already see the handover.
    transferPhase_ = VoiceTransferPhase::completing;
    notify();
    const int attempt = ++transferAttempt_;
    awaitTransfer(lifetime_.guard(), attempt, voice_.blindTransfer(trimmed),
                  {.operation = "call_controller.blindTransferTo",
                   .fallback = call_texts::kBlindTransferFailed,
                   .closePicker = true});
}

// --- Warm transfer

void CallController::startWarmTransfer(const QString& target, const QString& displayName) {
    const bool open = conferenceIdle() && transferPhase_ != VoiceTransferPhase::completing &&
                      !transferBusy() && !isWarmTransferActive();
    if (closed(open, "startWarmTransfer", "no conference and no transfer under way")) {
        return;
    }
    // Shown as a failed transfer rather than only logged, so the user learns why nothing happened.
    // cancelWarmTransfer accepts the failed phase and clears it.
    if (!session_ || session_->phase() != CallPhase::active) {
        transferPhase_ = VoiceTransferPhase::failed;
        transferError_ = call_texts::kWarmTransferNeedsCaller;
        notify();
        return;
    }
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    transferMode_ = CallTransferMode::warm;
    transferError_.reset();
    // Given "Ann" the views show that name; given no name they show the trimmed number.
    transferringTo_ = given(displayName).value_or(trimmed);
    // An unchanged copy of the first caller, kept apart so it stays available when session_
    // changes during the consultation.
    primaryTransferSession_ = session_->copyWith({});
    transferPhase_ = VoiceTransferPhase::holdingPrimary;
    activeTransferLeg_ = VoiceTransferLeg::primary;
    notify();
    const int attempt = ++transferAttempt_;
    awaitTransfer(lifetime_.guard(), attempt,
                  voice_.startConsultTransfer(trimmed, given(displayName)),
                  {.operation = "call_controller.startWarmTransfer",
                   .fallback = call_texts::kConsultNotStarted});
}

void CallController::completeWarmTransfer() {
    // A pending hold also blocks completion, as the legs are then still changing.
    const bool open =
        transferPhase_ == VoiceTransferPhase::consultConnected && !voice_.state().holdPending();
    if (closed(open, "completeWarmTransfer", "a connected consultation")) {
        return;
    }
    transferPhase_ = VoiceTransferPhase::completing;
    // Taken from the consultation, the leg the caller is handed to; empty if that session is not
    // known.
    transferringTo_ =
        consultTransferSession_ ? std::optional(consultTransferSession_->name()) : std::nullopt;
    notify();
    const int attempt = ++transferAttempt_;
    awaitTransfer(lifetime_.guard(), attempt, voice_.completeAttendedTransfer(),
                  {.operation = "call_controller.completeWarmTransfer",
                   .fallback = call_texts::kWarmTransferFailed});
}

void CallController::cancelWarmTransfer() {
    // Refused while completing, when the handover is already requested. The failed phase is
    // allowed so that an error can be dismissed even if no consultation ever started.
    const bool open = transferPhase_ != VoiceTransferPhase::completing &&
                      (isWarmTransferActive() || transferPhase_ == VoiceTransferPhase::failed);
    if (closed(open, "cancelWarmTransfer", "a warm transfer that is not completing")) {
        return;
    }
    voice_.cancelConsultTransfer();
    // The argument keeps the picker open, so the user can try another target.
    clearTransferFlow(true);
    notify();
}

void CallController::switchTransferLeg() {
    if (closed(canSwitchTransferLeg(), "switchTransferLeg", "canSwitchTransferLeg")) {
        return;
    }
    // Asks for the leg that is not active; with no active leg it asks for primary.
    // activeTransferLeg_ itself is not changed here.
    voice_.switchTransferLeg(activeTransferLeg_ == VoiceTransferLeg::primary
                                 ? VoiceTransferLeg::consult
                                 : VoiceTransferLeg::primary);
}

// The request is taken by value, so it lives in the coroutine's frame until it finishes. It is
// created by the caller after the attempt number is raised.
QCoro::Task<> CallController::awaitTransfer(LifetimeGuard alive, int attempt,
                                            QCoro::Task<bool> request, TransferOutcome outcome) {
    bool accepted = false;
    try {
        accepted = co_await std::move(request);
    } catch (...) {
        // An exception leaves accepted false and is handled below like a refusal. It is logged
        // even for an outdated attempt, but not after destruction, when log_ is gone.
        if (alive) {
            log_.error(LogSource::app, QString::fromLatin1(outcome.operation),
                       std::current_exception());
        }
    }
    // alive comes first so that transferAttempt_ is not read on a destroyed controller.
    if (!alive || attempt != transferAttempt_) {
        co_return;
    }
    if (!accepted) {
        transferringTo_.reset();
        transferPhase_ = VoiceTransferPhase::failed;
        // The voice service's own text wins; the fallback is used only when it gives none.
        transferError_ = voice_.state().transferError().value_or(outcome.fallback);
        notify();
    } else if (outcome.closePicker) {
        isTransferOpen_ = false;
        notify();
    }
}

// --- Three-way calling

void CallController::addCall() {
    if (closed(canAddCall(), "addCall", "canAddCall")) {
        return;
    }
    isTransferOpen_ = false;
    runDetached(threeWay_.begin(), log_, LogSource::app, QStringLiteral("call_controller.addCall"));
}

void CallController::retryConferenceSetup() {
    if (closed(canRetryConferenceSetup(), "retryConferenceSetup", "canRetryConferenceSetup")) {
        return;
    }
    runDetached(threeWay_.retryProvisioning(), log_, LogSource::app,
                QStringLiteral("call_controller.retryConferenceSetup"));
}

}  // namespace nembra
