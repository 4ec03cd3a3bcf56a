#pragma once

#include <string>

#include "ortane/base/enums.h"

namespace ortane {

// A local or remote description: the SDP text and whether it is an offer or an answer.
struct SessionDescription {
    SdpType type = SdpType::offer;
    std::string sdp;
};

// One gathered ICE candidate: the text of an "a=candidate:" line without the "a=" prefix.
struct IceCandidate {
    std::string candidate;
    std::string sdpMid;
    int sdpMLineIndex = 0;
};

}  // namespace ortane
