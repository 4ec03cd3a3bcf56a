/*
 * Collects errors that nobody caught and offers them to one replaceable handler, printing those it
 * does not claim. Callbacks run under guard() report on the spot, while a detached task is awaited
 * by a wrapper coroutine that reports its failure when it ends. Both paths meet in the shared
 * state, which the wrapper holds only weakly: if the hook has gone by then, the error goes to
 * std::cerr instead.
 */
#include "lib/core/diagnostics/uncaught_error_hook.h"

#include <iostream>
#include <ostream>

#include "lib/core/async/lifetime.h"
#include "lib/core/diagnostics/log_redactor.h"

namespace nembra {

struct UncaughtErrorHook::State {
    std::ostream& console;
    Clean clean;
    Handler handler;

    void report(const std::exception_ptr& error, const QString& stackTrace) {
        bool handled = false;
        if (handler) {
            // handled stays false when the handler throws, so the error is still printed.
            try {
                handled = handler(error, stackTrace);
            } catch (...) {
                // A failing handler must not turn one uncaught error into two.
            }
        }
        if (!handled) {
            printUnhandled(console, error, stackTrace, clean);
        }
    }

    static void printUnhandled(std::ostream& out, const std::exception_ptr& error,
                               const QString& stackTrace, const Clean& clean) {
        const auto cleaned = [&clean](const QString& text) { return clean ? clean(text) : text; };
        out << "Unhandled error: " << cleaned(uncaughtErrorText(error)).toStdString() << '\n';
        if (!stackTrace.isEmpty()) {
            out << cleaned(stackTrace).toStdString() << '\n';
        }
        out.flush();
    }
};

QString uncaughtErrorText(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined, so it is answered first, with an empty text.
    if (!error) {
        return QString();
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return QString::fromUtf8(caught.what());
    } catch (...) {
        return LogRedactor::kUnprintable;
    }
}

namespace {

// The failure of a detached task, named after its operation; the original is nested in it.
std::exception_ptr namedFailure(const QString& operation, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        try {
            // Must run inside the outer catch block, where the original is the current exception
            // and so gets nested. An operation "sync" that failed with "timeout" becomes "sync:
            // timeout".
            std::throw_with_nested(std::runtime_error(
                (operation + QStringLiteral(": ") + uncaughtErrorText(failure)).toStdString()));
        } catch (...) {
            return std::current_exception();
        }
    }
}

}  // namespace

UncaughtErrorHook::UncaughtErrorHook(std::ostream& console, Clean clean)
    : state_(std::make_shared<State>(State{console, std::move(clean), {}})) {}

UncaughtErrorHook::~UncaughtErrorHook() = default;

UncaughtErrorHook::Handler UncaughtErrorHook::setHandler(Handler handler) {
    return std::exchange(state_->handler, std::move(handler));
}

void UncaughtErrorHook::report(std::exception_ptr error, const QString& stackTrace) {
    state_->report(error, stackTrace);
}

void UncaughtErrorHook::guard(const std::function<void()>& callback) {
    try {
        callback();
    } catch (...) {
        report(std::current_exception());
    }
}

void UncaughtErrorHook::detach(QCoro::Task<> task, QString operation) {
    // The wrapper starts at once and frees itself when it ends, since nobody keeps its task.
    QCoro::Task<> running = awaitDetached(std::move(task), std::move(operation), state_);
}

// Static, with its arguments held in the coroutine's frame: after a suspension it touches nothing
// of the hook itself, which may be destroyed by then.
QCoro::Task<> UncaughtErrorHook::awaitDetached(QCoro::Task<> task, QString operation,
                                               std::weak_ptr<State> state) {
    std::exception_ptr error;
    try {
        co_await task;
    } catch (const OwnerGone&) {
        co_return;  // its owner went first; nothing is left to report to
    } catch (...) {
        error = namedFailure(operation, std::current_exception());
    }
    if (!error) {
        co_return;
    }
    // The lock keeps the handler and its state alive through the report, even if the hook is
    // destroyed while the handler runs.
    if (const auto alive = state.lock()) {
        alive->report(error, QString());
    } else {
        State::printUnhandled(std::cerr, error, QString(), {});
    }
}

}  // namespace nembra
