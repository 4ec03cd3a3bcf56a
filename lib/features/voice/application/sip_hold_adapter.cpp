/*
 * Sends a hold or resume request for one call and turns its possible endings into a single yes or
 * no. The peer's answer, the end of the session and a time limit all settle the same outcome,
 * which the coroutine awaits; exceptions caught along the way are logged and count as no.
 */
#include "lib/features/voice/application/sip_hold_adapter.h"

#include <exception>

#include "lib/core/async/async_outcome.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/time/timer_source.h"

namespace nembra {

QCoro::Task<bool> SipHoldAdapter::setHeld(Context context, std::shared_ptr<VoiceSipCall> call,
                                          bool held) {
    AsyncOutcome<bool> completion;
    std::optional<int> watch;
    std::unique_ptr<TimerHandle> timer;
    bool confirmed = false;
    try {
        watch = call->watchEnd([completion](bool) mutable { completion.resolve(false); });
        // The end watch is already registered here, so a session that ends after this check still
        // settles the wait.
        if (call->sessionEnded()) {
            confirmed = false;
        } else if (call->locallyHeld() == held) {
            confirmed = true;
        } else {
            // A refused re-INVITE leaves the call as it was, and says so at once.
            auto answered = [completion](bool ok) mutable { completion.resolve(ok); };
            const bool sent = held ? call->hold(answered) : call->unhold(answered);
            if (sent) {
                timer = context.timers.singleShot(
                    kConfirmationLimit, [completion]() mutable { completion.resolve(false); });
                confirmed = co_await completion;
            }
        }
    } catch (const std::exception& failure) {
        LogDetails details;
        details.error = failure;
        details.operation = u"sip_hold_adapter.setHeld"_qs;
        context.log.write(LogSeverity::warning, LogSource::sip, u"Operation failed"_qs, details);
        confirmed = false;
    }
    // Runs after success, refusal and a caught exception alike, so neither timer nor watch
    // outlives the request; each is set only if its step was reached.
    if (timer) {
        timer->cancel();
    }
    if (watch) {
        call->unwatchEnd(*watch);
    }
    co_return confirmed;
}

}  // namespace nembra
