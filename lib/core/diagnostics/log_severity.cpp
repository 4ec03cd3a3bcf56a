/*
 * Turns severities into fixed lower-case names and back; reading compares against the same switch
 * that writes, so the two directions cannot drift apart.
 */
#include "lib/core/diagnostics/log_severity.h"

namespace nembra {

QString logSeverityName(LogSeverity severity) {
    switch (severity) {
        case LogSeverity::trace:
            return QStringLiteral("trace");
        case LogSeverity::debug:
            return QStringLiteral("debug");
        case LogSeverity::info:
            return QStringLiteral("info");
        case LogSeverity::warning:
            return QStringLiteral("warning");
        case LogSeverity::error:
            return QStringLiteral("error");
    }
    // Reached only by a value outside the enumeration, which gets a null string.
    return {};
}

std::optional<LogSeverity> logSeverityFromName(QStringView name) {
    for (auto severity : kAllLogSeverities) {
        // The comparison is exact and case-sensitive: "Warning" gives no severity.
        if (name == logSeverityName(severity)) {
            return severity;
        }
    }
    return std::nullopt;
}

bool isProblemSeverity(LogSeverity severity) {
    return severity == LogSeverity::warning || severity == LogSeverity::error;
}

}  // namespace nembra
