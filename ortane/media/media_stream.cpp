/*
 * Keeps a stream's tracks in the order they were added, as shared pointers compared by identity;
 * the lists by kind are built anew on each call, so changing a returned list leaves the stream as
 * it was.
 */
#include "ortane/media/media_stream.h"

#include <algorithm>

namespace ortane {

MediaStream::MediaStream(std::string id) : id_(std::move(id)) {}

std::vector<std::shared_ptr<MediaStreamTrack>> MediaStream::audioTracks() const {
    return tracksOfKind("audio");
}

std::vector<std::shared_ptr<MediaStreamTrack>> MediaStream::videoTracks() const {
    return tracksOfKind("video");
}

void MediaStream::addTrack(std::shared_ptr<MediaStreamTrack> track) {
    // Dropping null here lets tracksOfKind dereference every entry without a check.
    if (track && std::find(tracks_.begin(), tracks_.end(), track) == tracks_.end()) {
        tracks_.push_back(std::move(track));
    }
}

void MediaStream::removeTrack(const std::shared_ptr<MediaStreamTrack>& track) {
    std::erase(tracks_, track);
}

std::vector<std::shared_ptr<MediaStreamTrack>> MediaStream::tracksOfKind(
    const std::string& kind) const {
    std::vector<std::shared_ptr<MediaStreamTrack>> result;
    for (const auto& track : tracks_) {
        if (track->kind() == kind) {
            result.push_back(track);
        }
    }
    return result;
}

}  // namespace ortane
