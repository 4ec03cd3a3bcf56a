/*
 * Requests a sink pad from webrtcbin, reads the transceiver behind it and configures that
 * transceiver before handing both back.
 */
#include "lib/core/media/webrtc_input.h"

namespace nembra {

std::optional<WebRtcInput> requestWebRtcInput(GstElement* webrtc, const GstCapsRef& codecs) {
    WebRtcInput input{GstPadRef::adopt(gst_element_request_pad_simple(webrtc, "sink_%u")), {}};
    if (!input.pad) {
        return std::nullopt;
    }
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    // g_object_get hands over a reference of its own, which the wrapper below adopts.
    g_object_get(input.pad.get(), "transceiver", &transceiver, nullptr);
    input.transceiver = GstRef<GstWebRTCRTPTransceiver>::adopt(transceiver);
    if (!input.transceiver) {
        // Dropping the reference alone would leave the requested pad on the element.
        gst_element_release_request_pad(webrtc, input.pad.get());
        return std::nullopt;
    }
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV,
                 "codec-preferences", codecs.get(), nullptr);
    return input;
}

}  // namespace nembra
