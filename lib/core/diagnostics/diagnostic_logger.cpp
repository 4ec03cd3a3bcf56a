/*
 * Events of a leveled logger are turned into entries of the app's log. `output` decides in a fixed
 * order: native audio marker lines go their own way, network-probe failures are handed over by
 * key, and what remains gets a severity and is dropped if it is neither a problem nor wanted by
 * the current capture settings. The marker step, the probe step and the severity taken from the
 * text apply to the `webrtc` source alone; for other sources the event's own level counts.
 */
#include "lib/core/diagnostics/diagnostic_logger.h"

#include <QRegularExpression>
#include <array>

#include "lib/core/diagnostics/app_log.h"

namespace nembra {

namespace {

const QString kNativeAudioMarker = QStringLiteral("webrtc: NMBR_AUDIO_NATIVE ");
const QString kNativeAudioOperation = QStringLiteral("audioProbe.native");

// Native audio messages that are warnings although the engine delivers them at info level.
const QRegularExpression& nativeAudioWarning() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^webrtc: \((?:audio_device_core_win|render_delay_buffer)\.cc:\d+\): )"
                       R"((?:Playout must be started before recording when using the built-in AEC|)"
                       R"(Attempt to set Windows AEC with recording already initialized|)"
                       R"(Recording should be stopped before playout when using the built-in AEC|)"
                       R"(Render buffer underrun detected at block \d+)\s*$)"));
    return pattern;
}

const QRegularExpression& failureWords() {
    // The word boundaries keep out longer words: "failed" matches, while "errors" and "last_error"
    // do not, because a letter or an underscore adjoins the word.
    static const QRegularExpression pattern(QStringLiteral(R"(\b(error|failed|failure|fatal)\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& warningWords() {
    static const QRegularExpression pattern(QStringLiteral(R"(\bwarn(?:ing)?\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// One kind of probe failure. Group 1 of `pattern` must exist, because it goes into every key;
// group 2 must exist when `withSecondGroup` is set.
struct ProbePattern {
    QRegularExpression pattern;
    QString prefix;
    bool withSecondGroup;
};

const std::array<ProbePattern, 3>& probePatterns() {
    // Each pattern requires a different source file name at its start, so at most one can match
    // and their order has no effect.
    static const std::array<ProbePattern, 3> patterns{{
        {QRegularExpression(
             QStringLiteral(R"(^webrtc: \(connection\.cc:\d+\): Conn\[([^:\]]+):[^\r\n]*: )"
                            R"(Failed to send STUN ping\s+err=(-?\d+) id=\S+\s*$)")),
         QStringLiteral("stun:"), true},
        {QRegularExpression(
             QStringLiteral(R"(^webrtc: \(stun_port\.cc:\d+\): Port\[([^:\]]+):[^\r\n]*: )"
                            R"(UDP send of \d+ bytes to host (.+) failed with error 10051\s*$)")),
         QStringLiteral("udp10051:"), true},
        {QRegularExpression(QStringLiteral(
             R"(^webrtc: \(p2p_transport_channel\.cc:\d+\): Port\[([^:\]]+):[^\r\n]*: )"
             R"(SetOption\(5, 0\) failed: 0\s*$)")),
         QStringLiteral("option:"), false},
    }};
    return patterns;
}

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

LogSeverity logSeverityOf(ortane::LogLevel level) {
    switch (level) {
        case ortane::LogLevel::trace:
            return LogSeverity::trace;
        case ortane::LogLevel::debug:
            return LogSeverity::debug;
        case ortane::LogLevel::info:
            return LogSeverity::info;
        case ortane::LogLevel::warning:
            return LogSeverity::warning;
        case ortane::LogLevel::error:
            return LogSeverity::error;
    }
    return LogSeverity::debug;
}

std::optional<QString> networkProbeKey(const QString& message) {
    for (const auto& probe : probePatterns()) {
        const auto match = probe.pattern.match(message);
        if (!match.hasMatch()) {
            continue;
        }
        // For example, "webrtc: (connection.cc:12): Conn[ab:1]: Failed to send STUN ping err=-1
        // id=x7" gives "stun:ab:-1". The ping's id stays out of the key, so pings that fail alike
        // share one.
        QString key = probe.prefix + match.captured(1);
        if (probe.withSecondGroup) {
            key += QLatin1Char(':') + match.captured(2);
        }
        return key;
    }
    return std::nullopt;
}

DiagnosticPrinter::DiagnosticPrinter(AppLog& log, LogSource source) : log_(log), source_(source) {}

void DiagnosticPrinter::output(const ortane::LogEvent& event) {
    const QString raw = fromUtf8(event.message);
    const bool fromMediaEngine = source_ == LogSource::webrtc;
    if (fromMediaEngine && writeNativeAudioMarker(raw)) {
        return;
    }

    LogSeverity severity = logSeverityOf(event.level);
    QString message = raw;
    if (fromMediaEngine) {
        // Probe lines have to leave here: their wording contains "failed", so
        // `mediaEngineSeverity` could make each an error. An event with an error or a stack trace
        // stays on the normal path, as `writeNetworkProbe` takes just the key and the text.
        if (event.level == ortane::LogLevel::info && !event.error && !event.stackTrace) {
            if (const auto key = networkProbeKey(raw)) {
                log_.writeNetworkProbe(*key, raw);
                return;
            }
        }
        message = log_.redactor().clean(raw);
        severity = mediaEngineSeverity(severity, raw, message);
    }

    // Decided before the log's own redaction, so uncaptured chatter costs little.
    if (!isProblemSeverity(severity) && !isCaptured(severity)) {
        return;
    }

    LogDetails details;
    if (event.error) {
        details.error = fromUtf8(*event.error);
    }
    if (event.stackTrace) {
        details.stackTrace = fromUtf8(*event.stackTrace);
    }
    log_.write(severity, source_, message, details);
}

// Native audio marker lines are kept only while detailed capture is on; either way they never
// become ordinary media-engine lines.
bool DiagnosticPrinter::writeNativeAudioMarker(const QString& message) {
    if (!message.startsWith(kNativeAudioMarker)) {
        return false;
    }
    if (log_.captureEnabled()) {
        log_.write(LogSeverity::info, LogSource::audio, message,
                   {.operation = kNativeAudioOperation});
    }
    return true;
}

// The checks run from strongest to weakest. A failure word wins even with capture off, and the
// warning patterns matter just while capture is on, since otherwise everything left is already a
// warning. An info line "ICE gathering done" is thus a warning with capture off and stays info
// with it on.
LogSeverity DiagnosticPrinter::mediaEngineSeverity(LogSeverity mapped, const QString& raw,
                                                   const QString& cleaned) const {
    if (mapped == LogSeverity::error) {
        return mapped;
    }
    if (failureWords().match(cleaned).hasMatch()) {
        return LogSeverity::error;
    }
    if (!log_.captureEnabled()) {
        return LogSeverity::warning;
    }
    if (nativeAudioWarning().match(raw).hasMatch() || warningWords().match(cleaned).hasMatch()) {
        return LogSeverity::warning;
    }
    return mapped;
}

// The comparison relies on `LogSeverity` being ordered from least to most severe.
bool DiagnosticPrinter::isCaptured(LogSeverity severity) const {
    return log_.captureEnabled() && severity >= log_.verbosity();
}

// The logger takes over the printer, but the printer holds a plain reference to the log, so `log`
// must outlive the returned logger.
std::unique_ptr<ortane::Logger> diagnosticLogger(AppLog& log, LogSource source) {
    return std::make_unique<ortane::Logger>(std::make_unique<DiagnosticPrinter>(log, source));
}

}  // namespace nembra
