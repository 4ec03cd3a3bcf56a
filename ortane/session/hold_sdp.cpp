/*
 * Turns a call's hold state into the direction attributes of a local SDP offer, and judges from a
 * remote offer whether it holds the call. mangleOffer parses the text, runs the direction of its
 * audio and video sections through heldDirection and writes the description back. holdOffered
 * reads a description that is already parsed. Nothing is kept between calls.
 */
#include "ortane/session/hold_sdp.h"

#include <string>

namespace ortane {

namespace {

using sdp::MediaDirection;

bool isAudioOrVideo(const sdp::MediaSection& section) {
    return section.type() == "audio" || section.type() == "video";
}

MediaDirection heldLocally(MediaDirection direction) {
    return direction == MediaDirection::recvonly || direction == MediaDirection::inactive
               ? MediaDirection::inactive
               : MediaDirection::sendonly;
}

MediaDirection heldRemotely(MediaDirection direction) {
    switch (direction) {
        case MediaDirection::sendrecv:
            return MediaDirection::recvonly;
        case MediaDirection::recvonly:
            return MediaDirection::inactive;
        default:
            return direction;
    }
}

}  // namespace

MediaDirection heldDirection(std::optional<MediaDirection> direction, HoldState hold) {
    const MediaDirection current = direction.value_or(MediaDirection::sendrecv);
    // Tested first: the local branch below would turn sendrecv into sendonly although the other
    // side holds too.
    if (hold.local && hold.remote) {
        return MediaDirection::inactive;
    }
    if (hold.local) {
        return heldLocally(current);
    }
    if (hold.remote) {
        return heldRemotely(current);
    }
    return current;
}

sdp::EditResult mangleOffer(std::string_view sdp, HoldState hold) {
    // Decided before parsing, so an offer that does not parse still passes when nobody holds.
    if (!hold.local && !hold.remote) {
        return std::string(sdp);
    }
    sdp::ParseResult parsed = sdp::parse(sdp);
    if (!parsed.ok()) {
        return parsed.error();
    }
    sdp::Description& description = parsed.value();
    for (sdp::MediaSection& section : description.media) {
        if (isAudioOrVideo(section)) {
            section.setDirection(heldDirection(section.direction(), hold));
        }
    }
    return sdp::write(description);
}

bool holdOffered(const sdp::Description& offer, bool audio_only) {
    // Without this flag an offer whose sections all have port 0 would count as a hold.
    bool anyActive = false;
    for (const sdp::MediaSection& section : offer.media) {
        const bool considered =
            section.type() == "audio" || (!audio_only && section.type() == "video");
        if (!considered || section.port() == 0) {
            continue;
        }
        anyActive = true;
        // Audio sendonly beside video sendrecv is no hold, but becomes one when audio_only leaves
        // the video out.
        const MediaDirection direction = sdp::effectiveDirection(offer, section);
        if (direction != MediaDirection::sendonly && direction != MediaDirection::inactive) {
            return false;
        }
    }
    return anyActive;
}

}  // namespace ortane
