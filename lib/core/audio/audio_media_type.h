#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace nembra {

// The media type of downloaded audio without its parameters, trimmed and lower-cased; none for
// an empty or missing one.
std::optional<QString> normalizedAudioMediaType(const std::optional<QString>& mediaType);

// The file name extension the player needs for audio of `normalizedType`; when the type does not
// say, the first bytes decide, and "audio" when nothing matches.
QString audioFileExtension(const std::optional<QString>& normalizedType, const QByteArray& bytes);

}  // namespace nembra
