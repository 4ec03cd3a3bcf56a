#include "lib/core/media/buffer_gate.h"

namespace nembra {

void BufferGate::attach(GstPad* pad) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &BufferGate::onBuffer, this, nullptr);
}

GstPadProbeReturn BufferGate::onBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& gate = *static_cast<BufferGate*>(data);
    if (!gate.open_) {
        gate.dropped_ = true;
        return GST_PAD_PROBE_DROP;
    }
    if (gate.dropped_.exchange(false)) {
        // What follows does not continue what went before: encoders and mixers resync on it.
        GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace nembra
