#pragma once

#include <qcoro/qcorotask.h>

#include <memory>
#include <string>

namespace ortane {
class MediaStream;
}

namespace nembra {

// Plays the remote audio of the active call on the chosen speaker.
class RemoteAudioRenderer {
public:
    virtual ~RemoteAudioRenderer() = default;

    [[nodiscard]] virtual QCoro::Task<> initialize() = 0;
    // The stream to play; null stops playing.
    virtual void setSource(std::shared_ptr<ortane::MediaStream> stream) = 0;
    // Fails when the engine refuses the device.
    [[nodiscard]] virtual QCoro::Task<> setAudioOutput(std::string deviceId) = 0;
    virtual void dispose() = 0;
};

}  // namespace nembra
