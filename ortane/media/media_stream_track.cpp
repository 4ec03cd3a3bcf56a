/*
 * Keeps a track's enabled switch and its one-way step from live to ended, calling the listener
 * only on a real change.
 */
#include "ortane/media/media_stream_track.h"

namespace ortane {

MediaStreamTrack::MediaStreamTrack(std::string id, std::string kind, std::string label,
                                   AudioTrackSettings settings)
    : id_(std::move(id)),
      kind_(std::move(kind)),
      label_(std::move(label)),
      settings_(std::move(settings)) {}

void MediaStreamTrack::setEnabled(bool enabled) {
    if (enabled_ == enabled) {
        return;
    }
    // Stored before notify, so a listener that reads enabled() sees the new value.
    enabled_ = enabled;
    notify();
}

void MediaStreamTrack::stop() {
    // Repeated stops notify once, as nothing sets the state back to live.
    if (readyState_ == ReadyState::ended) {
        return;
    }
    readyState_ = ReadyState::ended;
    notify();
}

void MediaStreamTrack::notify() {
    if (listener_) {
        // A copy: the listener may replace itself.
        auto listener = listener_;
        listener();
    }
}

}  // namespace ortane
