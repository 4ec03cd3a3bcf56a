#include "lib/core/media/rtp_caps.h"

namespace nembra {

GstCapsRef codecPreferences(int opusPayload, std::optional<int> telephoneEventPayload) {
    auto caps = GstCapsRef::adopt(gst_caps_new_simple(
        "application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name", G_TYPE_STRING,
        "OPUS", "clock-rate", G_TYPE_INT, 48000, "encoding-params", G_TYPE_STRING, "2", "payload",
        G_TYPE_INT, opusPayload, "minptime", G_TYPE_STRING, "10", "useinbandfec", G_TYPE_STRING,
        "1", nullptr));
    if (telephoneEventPayload) {
        gst_caps_append_structure(
            caps.get(),
            gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name",
                              G_TYPE_STRING, "TELEPHONE-EVENT", "clock-rate", G_TYPE_INT, 48000,
                              "payload", G_TYPE_INT, *telephoneEventPayload, nullptr));
    }
    return caps;
}

GstCapsRef telephoneEventCaps(int payload, int clockRate) {
    return GstCapsRef::adopt(
        gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name",
                            G_TYPE_STRING, "TELEPHONE-EVENT", "clock-rate", G_TYPE_INT, clockRate,
                            "payload", G_TYPE_INT, payload, nullptr));
}

GstCapsRef rawAudioCaps() {
    return GstCapsRef::adopt(gst_caps_new_simple(
        "audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, 48000, "channels",
        G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr));
}

GstElement* capsFilter(ElementCensus& census, const GstCapsRef& caps) {
    GstElement* filter = census.make("capsfilter");
    if (filter != nullptr) {
        g_object_set(filter, "caps", caps.get(), nullptr);
    }
    return filter;
}

}  // namespace nembra
