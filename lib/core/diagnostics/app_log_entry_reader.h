#pragma once

#include <QJsonValue>
#include <optional>

#include "lib/core/diagnostics/app_log_entry.h"

namespace nembra {

class LogRedactor;

// Rebuilds an entry from one decoded line of a log file, or gives none when the line does not
// hold a valid entry of the last 7 days. The texts are cleaned again with the secrets known now.
std::optional<AppLogEntry> readAppLogEntry(const QJsonValue& value, const LogTimestamp& now,
                                           const LogRedactor& redactor);

}  // namespace nembra
