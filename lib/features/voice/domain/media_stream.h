#pragma once

#include <QString>
#include <memory>

namespace nembra {

// A live audio stream of the media engine. Records only carry it; the engine behind it belongs
// to the voice service.
class MediaStream {
public:
    virtual ~MediaStream() = default;

    virtual QString id() const = 0;
};

using MediaStreamHandle = std::shared_ptr<MediaStream>;

}  // namespace nembra
