#pragma once

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <optional>

#include "lib/core/media/gst_ref.h"

namespace nembra {

// A new sending transceiver of webrtcbin and the pad its send branch joins.
struct WebRtcInput {
    GstPadRef pad;
    GstRef<GstWebRTCRTPTransceiver> transceiver;
};

// Asks `webrtc` for a sendrecv transceiver that offers `codecs`; none when it gives no pad or
// no transceiver (the pad is given back).
std::optional<WebRtcInput> requestWebRtcInput(GstElement* webrtc, const GstCapsRef& codecs);

}  // namespace nembra
