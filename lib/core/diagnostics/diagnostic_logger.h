#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "lib/core/diagnostics/log_severity.h"
#include "lib/core/diagnostics/log_source.h"
#include "ortane/base/logger.h"

namespace nembra {

class AppLog;

// Writes the lines of a leveled logger into the troubleshooting log under one source. Nothing
// of it reaches the console.
//
// Lines of the media engine (source `webrtc`) get their severity from their text, because the
// engine hands every native line over at info level: a line that names a failure becomes an
// error, native audio warnings become warnings, and while detailed capture is off everything
// else is raised to a warning (the engine then only produces warnings and worse anyway).
// Repeated network-probe failures of the engine are folded by the log instead of being written.
class DiagnosticPrinter final : public ortane::LogSink {
public:
    DiagnosticPrinter(AppLog& log, LogSource source);

    void output(const ortane::LogEvent& event) override;

private:
    bool writeNativeAudioMarker(const QString& message);
    LogSeverity mediaEngineSeverity(LogSeverity mapped, const QString& raw,
                                    const QString& cleaned) const;
    bool isCaptured(LogSeverity severity) const;

    AppLog& log_;
    LogSource source_;
};

// The stack's logger level as a log severity.
LogSeverity logSeverityOf(ortane::LogLevel level);

// The key under which a media-engine line reports a network-probe failure (a failed STUN ping,
// an unreachable network, a refused socket option), or none for any other line.
std::optional<QString> networkProbeKey(const QString& message);

// A leveled logger that passes every line, whatever its level, to a DiagnosticPrinter for
// `source`. The SIP stack's facade gets one with the source `sip` each time it is built.
std::unique_ptr<ortane::Logger> diagnosticLogger(AppLog& log, LogSource source);

}  // namespace nembra
