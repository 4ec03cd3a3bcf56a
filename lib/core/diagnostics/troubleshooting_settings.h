#pragma once

#include <QByteArray>
#include <optional>

#include "lib/core/diagnostics/log_severity.h"
#include "lib/core/diagnostics/log_timestamp.h"

namespace nembra {

// The capture settings kept in "settings.json", with the request for reduced motion that a
// person troubleshooting the views may add there.
struct TroubleshootingSettings {
    bool captureEnabled = false;
    LogSeverity verbosity = LogSeverity::debug;
    std::optional<LogTimestamp> captureStartedAt;
    // The views run without animations.
    bool reducedMotion = false;

    // {"enabled":…,"level":…,"startedAt":…} as compact JSON, followed by "reducedMotion":true
    // only when it is asked for.
    QByteArray encode() const;

    // None unless `text` is a JSON object. Within an object, capture and reduced motion are on
    // only for a literal true, an unknown level gives debug and an unreadable start time gives
    // none.
    static std::optional<TroubleshootingSettings> decode(const QByteArray& text);
};

}  // namespace nembra
