#pragma once

#include <memory>

#include "lib/core/diagnostics/log_severity.h"
#include "lib/core/diagnostics/native_media_log.h"

namespace nembra {

class AppLog;

// Brings the media engine's native log into the troubleshooting log under the source `webrtc`,
// and keeps the engine's native log level in step with the log's capture settings, so that the
// engine does not even produce the verbose lines while detailed capture is off.
//
// The composition root owns the one instance and installs it before the window is shown.
class WebRtcDiagnostics {
public:
    WebRtcDiagnostics(AppLog& log, NativeMediaLog& engineLog);
    ~WebRtcDiagnostics();

    WebRtcDiagnostics(const WebRtcDiagnostics&) = delete;
    WebRtcDiagnostics& operator=(const WebRtcDiagnostics&) = delete;

    // Routes the engine's log and follows every later capture change. Acts once; later calls
    // do nothing.
    void install();

    bool isInstalled() const { return connection_ != nullptr; }

    // The engine's level for the given capture settings.
    static NativeLogSeverity nativeSeverityFor(bool captureEnabled, LogSeverity verbosity);

private:
    struct Connection;

    AppLog& log_;
    NativeMediaLog& engineLog_;
    // Shared with the log's capture listener, which the log keeps for its whole life.
    std::shared_ptr<Connection> connection_;
};

}  // namespace nembra
