#pragma once

#include <vector>

#include "ortane/sdp/media_direction.h"
#include "ortane/sdp/media_section.h"
#include "ortane/sdp/session_part.h"

namespace ortane::sdp {

// A parsed session description: the session part and the media sections in their order. An
// empty body gives an empty description: no session lines and no media.
struct Description {
    SessionPart session;
    std::vector<MediaSection> media;
};

// The direction a media section has in effect: its own attribute, else the session's, else
// sendrecv.
MediaDirection effectiveDirection(const Description& description, const MediaSection& section);

}  // namespace ortane::sdp
