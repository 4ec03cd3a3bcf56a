#pragma once

#include <optional>
#include <string>

#include "ortane/media/media_stream_track.h"

namespace ortane {

// One entry of the engine's device list.
struct MediaDeviceInfo {
    std::string deviceId;
    std::string kind;  // "audioinput", "audiooutput" or "videoinput"
    std::string label;
};

// What getUserMedia captures: the microphone, the camera, or both.
struct MediaStreamConstraints {
    std::optional<AudioTrackSettings> audio;  // none: no audio
    bool video = false;
};

}  // namespace ortane
