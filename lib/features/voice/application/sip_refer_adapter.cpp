/*
 * Sends one transfer request and turns several competing reports into a single result. The stack's
 * callbacks, the end-of-call watch, the timer and the error paths all go through one shared
 * pending object, where the first to arrive settles the outcome and the rest are ignored. The
 * coroutine waits on that outcome, then removes its watch. The helpers extract the status code and
 * the dialog identity needed for replacing another call.
 */
#include "lib/features/voice/application/sip_refer_adapter.h"

#include <QRegularExpression>
#include <exception>
#include <utility>

#include "lib/core/async/async_outcome.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/time/timer_source.h"

namespace nembra {

namespace {

SipReferResult outcome(bool accepted, bool indeterminate, std::optional<int> statusCode,
                       std::optional<QString> message) {
    return SipReferResult::of(accepted, indeterminate, statusCode, std::move(message));
}

SipReferResult refused(const QString& message, std::optional<int> statusCode = std::nullopt) {
    return outcome(false, false, statusCode, message);
}

SipReferResult indeterminate(const QString& message) {
    return outcome(false, true, std::nullopt, message);
}

void logFailure(AppLog& log, const QString& operation, const LogFailure& error) {
    LogDetails details;
    details.error = error;
    details.operation = operation;
    log.write(LogSeverity::warning, LogSource::sip, u"Operation failed"_qs, details);
}

// An empty string counts as missing, so a dialog identity with a blank tag is not handed on.
std::optional<std::string> present(std::optional<std::string> text) {
    if (text && !text->empty()) {
        return text;
    }
    return std::nullopt;
}

// One send's result, given once, and the confirmation timer that ends the wait.
struct PendingResult {
    AsyncOutcome<SipReferResult> result;
    std::unique_ptr<TimerHandle> timer;

    // The settled check comes first, so a late report can't resolve twice. The timer is still null
    // when the result comes during the send itself.
    void finish(SipReferResult given) {
        if (result.isSettled()) {
            return;
        }
        if (timer) {
            timer->cancel();
        }
        result.resolve(std::move(given));
    }
};

}  // namespace

std::optional<int> SipReferAdapter::statusCodeOf(const std::string& statusLine) {
    // The code must follow the version at the start of the line: "SIP/2.0 202 Accepted" gives 202,
    // while "202 Accepted" or a two-digit code gives none.
    static const QRegularExpression pattern(QStringLiteral(R"(^SIP/2\.0\s+([0-9]{3}))"));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(statusLine));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toInt();
}

std::optional<SipReplacesDialog> SipReferAdapter::replacementDialogFor(const VoiceSipCall& call,
                                                                       AppLog& log) {
    std::optional<std::string> callId;
    try {
        callId = present(call.initialCallId());
    } catch (const std::exception& failure) {
        logFailure(log, u"sip_refer_adapter._callIdFrom"_qs, failure);
    }
    const auto fromTag = present(call.fromTag());
    const auto toTag = present(call.toTag());
    if (!callId || !fromTag || !toTag) {
        return std::nullopt;
    }
    return SipReplacesDialog{.callId = *callId, .fromTag = *fromTag, .toTag = *toTag};
}

QCoro::Task<SipReferResult> SipReferAdapter::send(Context context,
                                                  std::shared_ptr<VoiceSipCall> call,
                                                  QString target,
                                                  std::shared_ptr<VoiceSipCall> replaces) {
    // Resolved before the watch is registered, so the early return leaves nothing to undo.
    std::optional<ortane::ReplacesDialog> replaced;
    if (replaces) {
        const auto dialog = replacementDialogFor(*replaces, context.log);
        if (!dialog) {
            co_return refused(u"The consult call is not fully connected yet. Please try again."_qs);
        }
        replaced = dialog->toStack();
    }

    // The coroutine owns this object and the callbacks hold weak references. That also avoids a
    // cycle, since the object owns the timer whose callback captures `finish`.
    const auto pending = std::make_shared<PendingResult>();
    // The stack may report long after this send has its result; those reports find nothing.
    const auto finish = [weak = std::weak_ptr<PendingResult>(pending)](SipReferResult given) {
        if (const auto alive = weak.lock()) {
            alive->finish(std::move(given));
        }
    };
    VoiceSipReferEvents events{
        .accepted =
            [finish](const std::string& statusLine) {
                finish(outcome(true, false, statusCodeOf(statusLine), std::nullopt));
            },
        .failed =
            [finish](const std::string& statusLine) {
                finish(refused(u"The destination did not accept the transfer."_qs,
                               statusCodeOf(statusLine)));
            },
        .requestFailed =
            [finish](std::optional<int> responseStatus) {
                // A response such as 403 is a definite no. Without one it is unknown whether the
                // request took effect, so the result is indeterminate.
                if (responseStatus) {
                    finish(refused(u"The transfer request was rejected."_qs, responseStatus));
                } else {
                    finish(indeterminate(u"Transfer confirmation was interrupted."_qs));
                }
            }};
    // Registered before the REFER goes out, so an end of the dialog during sending is noticed too.
    const int watch = call->watchEnd([finish](bool failed) {
        finish(indeterminate(failed ? u"The dialog failed before transfer confirmation."_qs
                                    : u"The dialog ended before transfer confirmation."_qs));
    });

    try {
        if (!call->refer(target.toStdString(), replaced, std::move(events))) {
            pending->finish(refused(u"The call cannot be transferred."_qs));
        } else if (!pending->result.isSettled()) {
            // A callback may settle the result inside refer(); a timer started after that would
            // not be cancelled by finish(), which has already run.
            pending->timer = context.timers.singleShot(kConfirmationLimit, [finish] {
                finish(indeterminate(u"Transfer confirmation timed out."_qs));
            });
        }
    } catch (const std::exception& failure) {
        logFailure(context.log, u"sip_refer_adapter.send"_qs, failure);
        pending->finish(refused(u"The transfer could not be started."_qs));
    }

    const AsyncOutcome<SipReferResult> result = pending->result;
    // Whichever report wins, finish() has cancelled a running timer by the time the wait ends,
    // leaving only the watch to remove.
    SipReferResult given = co_await result;
    call->unwatchEnd(watch);
    co_return given;
}

}  // namespace nembra
