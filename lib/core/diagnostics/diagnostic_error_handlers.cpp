/*
 * Routes Qt messages, uncaught errors and std::terminate through one installed object, which
 * records them and then lets the earlier handler run. The plain-function hooks find that object
 * through a process-wide record guarded by a mutex. Journal and log are written on the thread that
 * called install(): warnings and critical messages from other threads are queued to that thread's
 * event loop. A flag per thread stops a hook from recording what its own recording emits. Errors
 * are flushed right after they are recorded, warnings are not.
 */
#include "lib/core/diagnostics/diagnostic_error_handlers.h"

#include <QMetaObject>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "ortane/base/stack_trace_nj.h"

namespace nembra {

namespace {

// Qt's message handler and std::terminate take plain functions, so the installed instance is
// found through these. install() sets them and the destructor clears them; the earlier
// handlers stay known, because a hook installed after ours may still chain to ours.
struct InstalledHooks {
    // Guards `handlers`. It is also held while a call is posted, so the destructor can't get past
    // its own lock in the middle of a post.
    std::mutex mutex;
    DiagnosticErrorHandlers* handlers = nullptr;
    // Atomic because the hooks read them without the mutex, from whichever thread they run on.
    std::atomic<QtMessageHandler> previousMessageHandler = nullptr;
    std::atomic<std::terminate_handler> previousTerminate = nullptr;
};

InstalledHooks& installedHooks() {
    static InstalledHooks hooks;
    return hooks;
}

// Set while a hook runs on this thread, so a message the log itself emits is not recorded again.
thread_local bool insideHook = false;

class HookScope {
public:
    HookScope() { insideHook = true; }
    ~HookScope() { insideHook = false; }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;
};

void passOn(QtMessageHandler previous, QtMsgType type, const QMessageLogContext& context,
            const QString& message) {
    if (previous != nullptr) {
        previous(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    std::fflush(stderr);
}

// Gives "main.cpp:12 (int main())", or none without a file name; Qt leaves the file out in release
// builds unless told otherwise.
std::optional<QString> whereOf(const QMessageLogContext& context) {
    if (context.file == nullptr) {
        return std::nullopt;
    }
    QString where =
        QString::fromUtf8(context.file) + QLatin1Char(':') + QString::number(context.line);
    if (context.function != nullptr) {
        where += QStringLiteral(" (") + QString::fromUtf8(context.function) + QLatin1Char(')');
    }
    return where;
}

// A category "net" turns "timed out" into "net: timed out"; a missing one is treated as "default",
// which adds nothing.
QString withCategory(const QMessageLogContext& context, const QString& message) {
    const QLatin1String category(context.category != nullptr ? context.category : "default");
    if (category == QLatin1String("default")) {
        return message;
    }
    return category + QStringLiteral(": ") + message;
}

}  // namespace

DiagnosticErrorHandlers::DiagnosticErrorHandlers(AppDiagnostics& journal, AppLog& log,
                                                 UncaughtErrorHook& platformHook)
    : journal_(journal), log_(log), platformHook_(platformHook) {}

DiagnosticErrorHandlers::~DiagnosticErrorHandlers() {
    if (!installed_) {
        return;
    }
    auto& hooks = installedHooks();
    {
        const std::lock_guard lock(hooks.mutex);
        // From here on the hooks find no instance and only pass on, even when a later hook still
        // calls them.
        hooks.handlers = nullptr;
    }
    // Only while ours is still the current one; a later hook keeps chaining through ours.
    const QtMessageHandler current = qInstallMessageHandler(hooks.previousMessageHandler.load());
    // The current handler can only be learned by swapping it out, so the earlier one goes in
    // first, and a handler that isn't ours is put straight back. The terminate handler below is
    // treated the same way.
    if (current != &DiagnosticErrorHandlers::onMessage) {
        qInstallMessageHandler(current);
    }
    const std::terminate_handler currentTerminate =
        std::set_terminate(hooks.previousTerminate.load());
    if (currentTerminate != &DiagnosticErrorHandlers::onTerminate) {
        std::set_terminate(currentTerminate);
    }
    platformHook_.setHandler(std::move(previousPlatformHandler_));
}

bool DiagnosticErrorHandlers::install() {
    auto& hooks = installedHooks();
    {
        const std::lock_guard lock(hooks.mutex);
        if (hooks.handlers != nullptr) {
            // True when this instance is already installed, false when another one is.
            return installed_;
        }
        // Set before the instance is published, because other threads compare against it as soon
        // as they see `handlers`.
        ownerThread_ = std::this_thread::get_id();
        hooks.handlers = this;
    }
    installed_ = true;

    const QtMessageHandler previous = qInstallMessageHandler(&DiagnosticErrorHandlers::onMessage);
    // Our own function must not become its own predecessor, or passing a message on would never
    // end.
    if (previous != &DiagnosticErrorHandlers::onMessage) {
        hooks.previousMessageHandler = previous;
    }
    const std::terminate_handler previousTerminate =
        std::set_terminate(&DiagnosticErrorHandlers::onTerminate);
    if (previousTerminate != &DiagnosticErrorHandlers::onTerminate) {
        hooks.previousTerminate = previousTerminate;
    }

    // The lambda reads previousPlatformHandler_ when it runs, so it finds the handler that this
    // call returns. It captures `this`, which is why the destructor has to replace it.
    previousPlatformHandler_ =
        platformHook_.setHandler([this](std::exception_ptr error, const QString& stackTrace) {
            recordPlatformError(error, stackTrace);
            if (previousPlatformHandler_) {
                previousPlatformHandler_(error, stackTrace);  // what it claims does not count
            }
            return false;  // the hook's own reporting still follows
        });
    return true;
}

void DiagnosticErrorHandlers::onMessage(QtMsgType type, const QMessageLogContext& context,
                                        const QString& message) {
    auto& hooks = installedHooks();
    // A message emitted while recording skips straight to the earlier handler; this check also
    // comes before the lock.
    if (!insideHook) {
        std::unique_lock lock(hooks.mutex);
        DiagnosticErrorHandlers* handlers = hooks.handlers;
        if (handlers != nullptr && handlers->onOwnerThread()) {
            // The instance lives and dies on this thread, so it cannot go away meanwhile.
            lock.unlock();
            const HookScope scope;
            handlers->handleMessage(type, context, message);
        } else if (handlers != nullptr && (type == QtCriticalMsg || type == QtWarningMsg)) {
            // Recorded later on the owner's loop; the lock keeps the instance alive while
            // posting, and the posted call dies with it.
            const auto where = whereOf(context);
            // Place and text are built now, since the context and its strings are only good during
            // this call. A fatal message from another thread is not queued: Qt ends the process
            // after the handler returns, so the queued call might never run.
            const QString text = withCategory(context, message);
            QMetaObject::invokeMethod(
                &handlers->context_,
                [handlers, type, text, where] {
                    // The queued call starts from the event loop, outside the scope of the hook
                    // that posted it, so it needs its own.
                    const HookScope scope;
                    if (type == QtCriticalMsg) {
                        handlers->recordFrameworkError(text, where);
                    } else {
                        handlers->recordFrameworkWarning(text);
                    }
                },
                Qt::QueuedConnection);
        }
    }
    passOn(hooks.previousMessageHandler.load(), type, context, message);
}

void DiagnosticErrorHandlers::handleMessage(QtMsgType type, const QMessageLogContext& context,
                                            const QString& message) {
    switch (type) {
        case QtCriticalMsg:
        case QtFatalMsg:
            recordFrameworkError(withCategory(context, message), whereOf(context));
            break;
        case QtWarningMsg:
            recordFrameworkWarning(withCategory(context, message));
            break;
        // Debug and info messages are not recorded, they only reach the earlier handler.
        case QtDebugMsg:
        case QtInfoMsg:
            break;
    }
}

// Records if it can, then ends the process in every case: the earlier handler should not return,
// and abort() follows if there is none or it does.
void DiagnosticErrorHandlers::onTerminate() {
    static std::atomic<bool> terminating{false};
    auto& hooks = installedHooks();
    DiagnosticErrorHandlers* handlers = nullptr;
    {
        const std::lock_guard lock(hooks.mutex);
        handlers = hooks.handlers;
    }
    // Only once, and only where the log may be touched.
    if (handlers != nullptr && handlers->onOwnerThread() && !insideHook &&
        !terminating.exchange(true)) {
        const HookScope scope;
        handlers->recordTermination(std::current_exception());
    }
    if (const std::terminate_handler previous = hooks.previousTerminate.load()) {
        previous();
    }
    std::abort();
}

void DiagnosticErrorHandlers::recordFrameworkError(const QString& message,
                                                   const std::optional<QString>& where) {
    journal_.record(DiagnosticEvent::frameworkError, {.result = DiagnosticResult::failed});
    log_.error(LogSource::app, kFrameworkErrorOperation, message, where);
    startFlushes();
}

// Unlike the errors, a warning gets no journal event and starts no flush; it waits for the log's
// next write.
void DiagnosticErrorHandlers::recordFrameworkWarning(const QString& message) {
    log_.write(LogSeverity::warning, LogSource::app, message,
               {.operation = kFrameworkWarningOperation});
}

void DiagnosticErrorHandlers::recordPlatformError(const LogFailure& error,
                                                  const QString& stackTrace) {
    journal_.record(DiagnosticEvent::platformError, {.result = DiagnosticResult::failed});
    log_.error(LogSource::app, kPlatformErrorOperation, error,
               stackTrace.isEmpty() ? std::nullopt : std::optional<QString>(stackTrace));
    startFlushes();
}

// An empty pointer means that no exception was active, and a fixed message stands in for it. The
// rest is the path of a platform error, flushes included.
void DiagnosticErrorHandlers::recordTermination(std::exception_ptr error) {
    const LogFailure failure =
        error ? LogFailure(error) : LogFailure("terminate called without an active exception");
    const auto stack = ortane::StackTraceNJ::capture(1).toString();
    recordPlatformError(failure, QString::fromStdString(stack));
}

// Neither flush is awaited: the error path must not wait for the disk. Both write at once.
void DiagnosticErrorHandlers::startFlushes() {
    log_.flush();
    journal_.saveNow();
}

}  // namespace nembra
