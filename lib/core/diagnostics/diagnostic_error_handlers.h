#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <exception>
#include <optional>
#include <thread>

#include "lib/core/diagnostics/uncaught_error_hook.h"

namespace nembra {

class AppDiagnostics;
class AppLog;
class LogFailure;

// Puts itself in front of the error hooks of the process, so that every framework error and
// every uncaught error is recorded in the journal and the log, and both are flushed, before the
// earlier hook sees it:
// - Qt's message handler: critical and fatal messages are framework errors, warnings become
//   warning lines of the log; every message then goes on to the earlier handler (or is printed
//   Qt's default way).
// - the UncaughtErrorHook: errors are recorded, handed to the earlier handler, and always left
//   unhandled, so the hook still prints them.
// - std::terminate: the error that ends the process is recorded before the earlier terminate
//   handler runs.
//
// The composition root owns the one instance and installs it first thing; it must outlive
// neither the journal, the log nor the hook. Destruction puts every earlier hook back.
class DiagnosticErrorHandlers {
public:
    static inline const QString kFrameworkErrorOperation =
        QStringLiteral("diagnostic_error_handlers.frameworkError");
    static inline const QString kPlatformErrorOperation =
        QStringLiteral("diagnostic_error_handlers.platformError");
    static inline const QString kFrameworkWarningOperation =
        QStringLiteral("diagnostic_error_handlers.frameworkWarning");

    DiagnosticErrorHandlers(AppDiagnostics& journal, AppLog& log, UncaughtErrorHook& platformHook);
    ~DiagnosticErrorHandlers();

    DiagnosticErrorHandlers(const DiagnosticErrorHandlers&) = delete;
    DiagnosticErrorHandlers& operator=(const DiagnosticErrorHandlers&) = delete;

    // Installs the three hooks, once. False when another instance holds them in this process.
    bool install();
    bool isInstalled() const { return installed_; }

    // What the hooks record, on the thread that installed them.
    void recordFrameworkError(const QString& message, const std::optional<QString>& where);
    void recordFrameworkWarning(const QString& message);
    void recordPlatformError(const LogFailure& error, const QString& stackTrace);
    // The error std::terminate was called with (none: terminate without an active exception).
    void recordTermination(std::exception_ptr error);

private:
    static void onMessage(QtMsgType type, const QMessageLogContext& context,
                          const QString& message);
    [[noreturn]] static void onTerminate();
    void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
    void startFlushes();
    bool onOwnerThread() const { return std::this_thread::get_id() == ownerThread_; }

    AppDiagnostics& journal_;
    AppLog& log_;
    UncaughtErrorHook& platformHook_;
    UncaughtErrorHook::Handler previousPlatformHandler_;
    std::thread::id ownerThread_;
    bool installed_ = false;
    // Messages from other threads are recorded on the owner thread, through this object.
    QObject context_;
};

}  // namespace nembra
