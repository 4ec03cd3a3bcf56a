/*
 * Places, answers and ends calls, and passes keypad, mute and hold presses on to the voice
 * service. startOutbound shows a dialing session at once and gives its attempt number to
 * placeCall, which either reports a refusal or arms the set-up timer. endCall and
 * callSetupTimedOut raise outboundAttempt_, so a result that arrives late no longer matches and is
 * dropped. Tones and notifications go out as detached requests, so no call operation waits for
 * them.
 */
#include <exception>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/calls/application/call_controller.h"
#include "lib/features/calls/application/call_texts.h"
#include "lib/features/calls/application/detached_request.h"
#include "lib/features/calls/domain/call_session_mapping.h"

namespace nembra {
namespace {

// Starts a request of a service the controller owns; a failure raised at once is logged under
// the controller's own operation, one of the running request under the service's.
template <typename Service>
void runOwned(const std::shared_ptr<Service>& service,
              const std::function<QCoro::Task<>(Service&)>& request, AppLog& log, LogSource source,
              const QString& running, const QString& atOnce) {
    try {
        runDetached(request(*service), log, source, running, service);
    } catch (...) {
        log.error(LogSource::app, atOnce, std::current_exception());
    }
}

// Rethrowing is the only way to read a stored exception. The pointer must not be null, which
// placeCall ensures by asking only when a failure was caught.
QString describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

// --- Placing a call

void CallController::startOutbound(const QString& name, const QString& number,
                                   const QString& initials, bool /*withVideo*/,
                                   bool /*simulateDialing*/) {
    // The gate comes first so that a call already on show is logged; a blank number is then
    // ignored without a message.
    if (closed(!session_, "startOutbound", "no call on show") || number.trimmed().isEmpty()) {
        return;
    }
    // With a usable number but no way to call, the user gets a banner naming the connection phase,
    // not a silent refusal.
    if (!canStartCall()) {
        showError(call_texts::callsUnavailable(label(voice_.state().connectionPhase())));
        return;
    }
    // Taken before anything else changes, so an earlier placeCall that still waits finds a newer
    // number and leaves this call alone.
    const int attempt = ++outboundAttempt_;
    resolve(number);
    resetTimers();
    resetTransientState();
    clearError();
    // Must be set before placeCall: the voice service may publish its state from inside makeCall,
    // and listeners then have to see that an attempt is under way.
    placingRealCall_ = true;
    session_ = CallSession({.name = name,
                            .number = number,
                            .initials = initials,
                            .direction = CallDirection::outgoing,
                            .phase = CallPhase::dialing});
    notify();
    placeCall(lifetime_.guard(), attempt, name, number);
}

// The strings are taken by value because the coroutine outlives the caller's arguments once it
// suspends in makeCall.
QCoro::Task<> CallController::placeCall(LifetimeGuard alive, int attempt, QString name,
                                        QString number) {
    // Only stored in the catch, since log_ is a member and may be touched only after the check of
    // alive.
    std::exception_ptr failure;
    bool started = false;
    try {
        started = co_await voice_.makeCall(number, name, false);
    } catch (...) {
        failure = std::current_exception();
    }
    // Must precede every use of a member: after destruction even comparing the attempt number
    // would read freed memory.
    if (!alive) {
        co_return;
    }
    if (failure) {
        log_.error(LogSource::app, QStringLiteral("call_controller._placeCall"), failure);
    }
    // A failure is logged even for an outdated attempt, but goes no further. With realCallId_ set
    // the voice service already has a call, so the result of the request no longer decides
    // anything.
    if (attempt != outboundAttempt_ || realCallId_) {
        co_return;
    }
    if (failure) {
        endCall();
        showError(call_texts::kCallNotStartedPrefix + describe(failure));
    } else if (!started) {
        endCall();
        showError(voice_.state().error().value_or(call_texts::kCallNotStarted));
    } else if (placingRealCall_) {
        // Armed only after makeCall has accepted, so waiting for it does not count: if that takes
        // 2 seconds, the limit falls 17 seconds after the request. If the attempt is already
        // settled, placingRealCall_ is false and no timer starts.
        callSetupTimer_ = timers_.singleShot(kCallSetupTimeout, [this] { callSetupTimedOut(); });
    }
}

void CallController::callSetupTimedOut() {
    callSetupTimer_.reset();
    // The timer acts only on an attempt that is still dialing and has no call id; in any other
    // state the call has moved on and must not be hung up.
    if (!placingRealCall_ || realCallId_ || !session_ || session_->phase() != CallPhase::dialing) {
        return;
    }
    // Both values change before the hang-up, so a waiting placeCall result and a state published
    // inside hangup find the attempt closed. Unlike endCall, this path plays no hang-up tone.
    ++outboundAttempt_;
    placingRealCall_ = false;
    voice_.hangup();
    dropSession();
    showError(call_texts::kCallTimedOut);
}

// --- Answering and ending

void CallController::answer() {
    if (closed(session_ && session_->phase() == CallPhase::incoming, "answer",
               "an incoming call")) {
        return;
    }
    // The alert stops before the request, so ringing ends with the press and not with the voice
    // service's reply. session_ is left as it is here.
    stopIncomingAlert();
    voice_.answer();
}

void CallController::decline() {
    const std::optional<VoiceCall>& call = voice_.state().currentCall();
    // The direction counts as well as the phase, because an outgoing call can be ringing too: that
    // one goes to endCall and is hung up, not declined.
    const bool ringingIn =
        call && call->direction() == VoiceCallDirection::incoming &&
        (call->phase() == VoiceCallPhase::incoming || call->phase() == VoiceCallPhase::ringing);
    if (!ringingIn) {
        endCall();
        return;
    }
    stopIncomingAlert();
    voice_.decline();
}

// While a three-way flow runs, endAll takes over and the session, attempt number and tones here
// stay untouched. Otherwise the local state is cleared even if the voice service has no call to
// hang up.
void CallController::endCall() {
    if (!conferenceIdle()) {
        runDetached(threeWay_.endAll(), log_, LogSource::app,
                    QStringLiteral("call_controller.endCall"));
        return;
    }
    ++outboundAttempt_;
    // Read before dropSession, because the choice of tone below depends on the phase the call had.
    const std::optional<CallPhase> phase =
        session_ ? std::optional(session_->phase()) : std::nullopt;
    if (realCallId_ || placingRealCall_) {
        // Cleared first: the state published inside the hang-up must not end this attempt again.
        placingRealCall_ = false;
        voice_.hangup();
    }
    dropSession();
    stopIncomingAlert();
    // An unanswered incoming call ends without the tone. An empty phase differs from incoming, so
    // ending without a session still plays it.
    if (phase != CallPhase::incoming) {
        runFeedback([](CallAudioFeedback& tones) { return tones.playHangupTone(); });
    }
    notify();
}

// --- In-call controls

void CallController::toggleMute() {
    if (closed(canControlCall(), "toggleMute", "canControlCall")) {
        return;
    }
    voice_.toggleMute();
}

void CallController::toggleHold() {
    if (closed(canHold(), "toggleHold", "canHold")) {
        return;
    }
    voice_.toggleHold();
}

void CallController::toggleKeypad() {
    isKeypadOpen_ = !isKeypadOpen_;
    notify();
}

// The digits are kept under the call's id, so each call has its own: pressing 1 and then 2 gives
// "12", and a call with another id starts empty. Without an id there is nothing to file the digit
// under, and the key is ignored.
void CallController::pressDtmf(const QString& key) {
    if (closed(canControlCall(), "pressDtmf", "canControlCall") || !isDtmfKey(key) ||
        !realCallId_) {
        return;
    }
    dtmfDigits_[*realCallId_] += key;
    voice_.sendDtmf(key);
    runFeedback([key](CallAudioFeedback& tones) { return tones.playDtmfTone(key); });
    notify();
}

void CallController::playDialTone(const QString& key) {
    if (closed(!session_, "playDialTone", "no call on show") || !isDtmfKey(key)) {
        return;
    }
    runFeedback([key](CallAudioFeedback& tones) { return tones.playDtmfTone(key); });
}

// --- The incoming alert

void CallController::stopIncomingAlert() {
    dismissIncomingNotification();
    runFeedback([](CallAudioFeedback& tones) { return tones.stopRingtone(); });
}

void CallController::dismissIncomingNotification() {
    if (!notifiedIncomingCallId_) {
        return;
    }
    // Forgotten before the request goes out, so a second call returns early and dismisses nothing
    // twice.
    notifiedIncomingCallId_.reset();
    notifiedCallerName_.reset();
    runNotification([](CallNotificationService& service) { return service.dismissIncomingCall(); });
}

void CallController::notificationAction(const CallNotificationAction& action) {
    // Only the call that was notified may be acted on. A second press of the same button is
    // ignored too, because answer and decline clear notifiedIncomingCallId_ through
    // stopIncomingAlert.
    if (disposed_ || action.callId() != notifiedIncomingCallId_ || !session_ ||
        session_->phase() != CallPhase::incoming) {
        return;
    }
    switch (action.type()) {
        case CallNotificationActionType::answer:
            answer();
            return;
        case CallNotificationActionType::decline:
            decline();
            return;
    }
}

// --- Requests that nobody waits for

void CallController::runFeedback(const std::function<QCoro::Task<>(CallAudioFeedback&)>& request) {
    runOwned(feedback_, request, log_, LogSource::audio, QStringLiteral("callFeedback"),
             QStringLiteral("call_controller._runFeedback"));
}

void CallController::runNotification(
    const std::function<QCoro::Task<>(CallNotificationService&)>& request) {
    runOwned(notifications_, request, log_, LogSource::notifications,
             QStringLiteral("callNotification"),
             QStringLiteral("call_controller._runNotification"));
}

void CallController::resolve(const QString& number) {
    // No owner is passed along, unlike for feedback and notifications: the lookup belongs to the
    // session, not to the controller.
    runDetached(identities_.resolve(number), log_, LogSource::contacts,
                QStringLiteral("call_controller.resolve"));
}

}  // namespace nembra
