#pragma once

#include <QString>
#include <optional>

namespace nembra {

// A local audio file the player can open, with its media type when it is known.
struct AudioFileSource {
    QString path;
    std::optional<QString> mediaType;

    bool operator==(const AudioFileSource&) const = default;
};

}  // namespace nembra
