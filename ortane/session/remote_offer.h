#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ortane/sdp/description.h"

namespace ortane {

// What a peer's offer holds, as the answering side reads it before it captures media.
struct OfferedMedia {
    bool has_audio = false;   // an audio section, whatever its port
    bool full_audio = false;  // an audio section without direction attribute or with sendrecv
    bool has_video = false;
    bool full_video = false;
};

OfferedMedia readOffer(const sdp::Description& offer);

// Whether an offer's text can be answered at all: no NUL byte, and at least one audio or video
// section on a port a stream can use (1 to 65535). Garbage, an offer without m= line or with
// impossible ports cannot be; such an offer is answered 488.
bool isAnswerableOffer(std::string_view body, const sdp::Description& offer);

// Whether an offer has a video section with a port other than 0.
bool videoOffered(const sdp::Description& offer);

// A remote offer as the media engine is given it: without its text sections (the engine has no
// real-time text), whose mids also leave every group so no group names a missing section. None
// gives none. A text that does not parse is given back unchanged, for the engine to refuse.
std::optional<std::string> sdpOfferToWebRTC(std::optional<std::string_view> sdp);

}  // namespace ortane
