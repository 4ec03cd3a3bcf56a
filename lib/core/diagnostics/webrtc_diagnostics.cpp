/*
 * Feeds the media engine's native log into the application log and sets its level from the capture
 * settings, once at install and again at each capture change. The logger and references to both
 * logs live in a shared connection that the listener holds weakly, so the listener does nothing
 * once this object is gone.
 */
#include "lib/core/diagnostics/webrtc_diagnostics.h"

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/diagnostic_logger.h"

namespace nembra {

struct WebRtcDiagnostics::Connection {
    AppLog& log;
    NativeMediaLog& engineLog;
    std::unique_ptr<ortane::Logger> logger;

    void followCapture() {
        engineLog.route(*logger, nativeSeverityFor(log.captureEnabled(), log.verbosity()));
    }
};

WebRtcDiagnostics::WebRtcDiagnostics(AppLog& log, NativeMediaLog& engineLog)
    : log_(log), engineLog_(engineLog) {}

WebRtcDiagnostics::~WebRtcDiagnostics() {
    if (connection_) {
        // Runs before connection_ is released, so routing ends while the logger it refers to still
        // exists.
        engineLog_.stop();
    }
}

void WebRtcDiagnostics::install() {
    if (connection_) {
        return;
    }
    connection_ = std::make_shared<Connection>(
        Connection{log_, engineLog_, diagnosticLogger(log_, LogSource::webrtc)});
    log_.addCaptureListener([weak = std::weak_ptr<Connection>(connection_)] {
        if (const auto connection = weak.lock()) {
            connection->followCapture();
        }
    });
    connection_->followCapture();
}

// With capture off the verbosity does not count: debug gives warning, but verbose once capture is
// on.
NativeLogSeverity WebRtcDiagnostics::nativeSeverityFor(bool captureEnabled, LogSeverity verbosity) {
    if (!captureEnabled) {
        return NativeLogSeverity::warning;
    }
    switch (verbosity) {
        case LogSeverity::trace:
        case LogSeverity::debug:
            return NativeLogSeverity::verbose;
        case LogSeverity::info:
            return NativeLogSeverity::info;
        case LogSeverity::warning:
        case LogSeverity::error:
            return NativeLogSeverity::warning;
    }
    return NativeLogSeverity::warning;
}

}  // namespace nembra
