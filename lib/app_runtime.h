#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/diagnostic_error_handlers.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/core/diagnostics/uncaught_error_hook.h"
#include "lib/core/diagnostics/webrtc_diagnostics.h"
#include "lib/core/media/gst_native_log.h"
#include "lib/core/platform/channel_messenger.h"
#include "lib/core/platform/termination_signals.h"
#include "lib/core/sip/qt_event_loop.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/qt_timer_source.h"
#include "lib/features/phone_links/application/desktop_phone_links.h"
#include "lib/features/phone_links/application/external_dial_coordinator.h"

class QQuickView;

namespace nembra {

// The library's long-lived objects: time, the troubleshooting log and the diagnostics journal,
// the error hooks in front of them and the media engine's log into them. Built once by the
// entry point and owned by the host until the program ends; members are destroyed in reverse
// order, the hooks and the media engine's log before the journal, the journal before the log
// it writes through.
class AppRuntime {
public:
    // `dataFolder` is the user's per-application data folder; empty keeps log and journal in
    // memory only. `hostChannels` is the library's side of the method channels to the host.
    AppRuntime(QString dataFolder, qint64 processId, ChannelMessenger hostChannels);
    ~AppRuntime();

    AppRuntime(const AppRuntime&) = delete;
    AppRuntime& operator=(const AppRuntime&) = delete;

    Clock& clock() { return clock_; }
    TimerSource& timers() { return timers_; }
    AppLog& log() { return log_; }
    AppDiagnostics& diagnostics() { return diagnostics_; }
    // Where errors nobody caught end up; the error hooks record them.
    UncaughtErrorHook& uncaughtErrors() { return uncaughtErrors_; }
    const ChannelMessenger& hostChannels() const { return hostChannels_; }
    // The process's one phone-link coordinator; it outlives every window content.
    ExternalDialCoordinator& phoneLinks() { return *phoneLinkCoordinator_; }

    // Takes the host's waiting phone links in and starts a first drain without waiting for it.
    void startPhoneLinks();

    // Installs the error hooks, records the start-up, starts journal and log without waiting
    // for either, and then lets the media engine's log follow the log's capture settings. From
    // then on SIGINT and SIGTERM quit the application's event loop as a normal quit does, so
    // the journal and the log keep their last records.
    void start();

    // Keeps the window's content model until the end; the view lets go of its content first,
    // so that nothing on screen binds to a model that has gone.
    void adoptWindowContent(QQuickView& view, std::unique_ptr<QObject> content);

private:
    SystemClock clock_;
    QtTimerSource timers_;
    LogRedactor redactor_;
    AppLog log_;
    AppDiagnostics diagnostics_;
    UncaughtErrorHook uncaughtErrors_;
    DiagnosticErrorHandlers errorHooks_;
    QtEventLoop mediaLogLoop_;
    GstNativeLog mediaLog_;
    WebRtcDiagnostics webRtcDiagnostics_;
    ChannelMessenger hostChannels_;
    std::unique_ptr<ExternalDialCoordinator> phoneLinkCoordinator_;
    std::unique_ptr<DesktopPhoneLinks> phoneLinkChannel_;
    QPointer<QQuickView> view_;
    std::unique_ptr<QObject> windowContent_;
    std::unique_ptr<TerminationSignals> terminationSignals_;
};

}  // namespace nembra
