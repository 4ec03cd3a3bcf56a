#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace nembra {

// The part of the application a log line comes from; `webrtc` is the media engine.
enum class LogSource {
    app,
    sip,
    webrtc,
    network,
    auth,
    storage,
    contacts,
    avatars,
    queue,
    conference,
    audio,
    notifications,
    settings,
};

inline constexpr std::array kAllLogSources{
    LogSource::app,      LogSource::sip,        LogSource::webrtc,   LogSource::network,
    LogSource::auth,     LogSource::storage,    LogSource::contacts, LogSource::avatars,
    LogSource::queue,    LogSource::conference, LogSource::audio,    LogSource::notifications,
    LogSource::settings,
};

// The member's name, as written to the files and matched when reading them back.
QString logSourceName(LogSource source);
std::optional<LogSource> logSourceFromName(QStringView name);

}  // namespace nembra
