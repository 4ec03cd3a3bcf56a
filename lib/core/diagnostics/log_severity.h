#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace nembra {

// How serious a log line is. The order matters: trace, debug and info are detail lines that
// capture may drop; warning and error are always kept.
enum class LogSeverity { trace, debug, info, warning, error };

inline constexpr std::array kAllLogSeverities{LogSeverity::trace, LogSeverity::debug,
                                              LogSeverity::info, LogSeverity::warning,
                                              LogSeverity::error};

// The member's name, as written to the files and the report.
QString logSeverityName(LogSeverity severity);
std::optional<LogSeverity> logSeverityFromName(QStringView name);

// Warnings and errors: never filtered by capture, and kept in the error tail.
bool isProblemSeverity(LogSeverity severity);

}  // namespace nembra
