/*
 * Maps each log source to a fixed lower-case name and back, with the switch as the single table
 * for both directions.
 */
#include "lib/core/diagnostics/log_source.h"

namespace nembra {

QString logSourceName(LogSource source) {
    switch (source) {
        case LogSource::app:
            return QStringLiteral("app");
        case LogSource::sip:
            return QStringLiteral("sip");
        case LogSource::webrtc:
            return QStringLiteral("webrtc");
        case LogSource::network:
            return QStringLiteral("network");
        case LogSource::auth:
            return QStringLiteral("auth");
        case LogSource::storage:
            return QStringLiteral("storage");
        case LogSource::contacts:
            return QStringLiteral("contacts");
        case LogSource::avatars:
            return QStringLiteral("avatars");
        case LogSource::queue:
            return QStringLiteral("queue");
        case LogSource::conference:
            return QStringLiteral("conference");
        case LogSource::audio:
            return QStringLiteral("audio");
        case LogSource::notifications:
            return QStringLiteral("notifications");
        case LogSource::settings:
            return QStringLiteral("settings");
    }
    // Only a value that is no enumerator gets here; its name is a null string.
    return {};
}

std::optional<LogSource> logSourceFromName(QStringView name) {
    // Reading tries just the sources listed in kAllLogSources. A new source needs an entry there
    // as well as a case in the switch, or its name would be written but not recognised again.
    for (auto source : kAllLogSources) {
        if (name == logSourceName(source)) {
            return source;
        }
    }
    return std::nullopt;
}

}  // namespace nembra
