#pragma once

#include <QByteArray>
#include <optional>

#include "lib/core/diagnostics/log_severity.h"
#include "lib/core/diagnostics/log_timestamp.h"

namespace nembra {

// The capture settings kept in "settings.json".
struct TroubleshootingSettings {
    bool captureEnabled = false;
    LogSeverity verbosity = LogSeverity::debug;
    std::optional<LogTimestamp> captureStartedAt;

    // {"enabled":…,"level":…,"startedAt":…} as compact JSON.
    QByteArray encode() const;

    // None unless `text` is a JSON object. Within an object, capture is on only for a literal
    // true, an unknown level gives debug and an unreadable start time gives none.
    static std::optional<TroubleshootingSettings> decode(const QByteArray& text);
};

}  // namespace nembra
