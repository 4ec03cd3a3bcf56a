#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ortane/media/media_stream_track.h"

namespace ortane {

// A group of tracks sent or received together: the captured microphone, or what a peer sends.
class MediaStream {
public:
    explicit MediaStream(std::string id);

    const std::string& id() const { return id_; }

    const std::vector<std::shared_ptr<MediaStreamTrack>>& tracks() const { return tracks_; }
    std::vector<std::shared_ptr<MediaStreamTrack>> audioTracks() const;
    std::vector<std::shared_ptr<MediaStreamTrack>> videoTracks() const;

    // Adding a track twice keeps one; removing an unknown track does nothing.
    void addTrack(std::shared_ptr<MediaStreamTrack> track);
    void removeTrack(const std::shared_ptr<MediaStreamTrack>& track);

private:
    std::vector<std::shared_ptr<MediaStreamTrack>> tracksOfKind(const std::string& kind) const;

    std::string id_;
    std::vector<std::shared_ptr<MediaStreamTrack>> tracks_;
};

}  // namespace ortane
