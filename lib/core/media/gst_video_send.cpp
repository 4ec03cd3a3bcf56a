#include "lib/core/media/gst_video_send.h"

#include <memory>

#include "lib/core/media/gst_branch.h"
#include "lib/core/media/gst_ref.h"
#include "lib/core/media/rtp_caps.h"
#include "lib/core/media/webrtc_input.h"

namespace nembra {

namespace {

constexpr const char* kCameraClass = "Video/Source";

std::string takeString(gchar* text) {
    std::string copy = text != nullptr ? text : "";
    g_free(text);
    return copy;
}

// The camera's source element: the test picture, or the device the monitor named.
GstElement* cameraSource(ElementCensus& census, const std::string& cameraId) {
    if (cameraId == kTestPatternCamera) {
        GstElement* source = census.make("videotestsrc");
        if (source != nullptr) {
            g_object_set(source, "is-live", TRUE, nullptr);
        }
        return source;
    }
    GstElement* source = census.make("v4l2src");
    if (source != nullptr) {
        g_object_set(source, "device", cameraId.c_str(), nullptr);
    }
    return source;
}

GstCapsRef pictureCaps() {
    return GstCapsRef::adopt(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, 640, "height",
                                                 G_TYPE_INT, 480, "framerate", GST_TYPE_FRACTION,
                                                 30, 1, nullptr));
}

GstCapsRef vp8Preferences() {
    return GstCapsRef::adopt(gst_caps_new_simple(
        "application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name", G_TYPE_STRING, "VP8",
        "clock-rate", G_TYPE_INT, 90000, "payload", G_TYPE_INT, kVp8Payload, nullptr));
}

}  // namespace

std::vector<ortane::MediaDeviceInfo> listCameras() {
    std::vector<ortane::MediaDeviceInfo> cameras;
    const auto monitor = GstRef<GstDeviceMonitor>::adopt(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), kCameraClass, nullptr);
    if (!gst_device_monitor_start(monitor.get())) {
        return cameras;
    }
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    for (GList* item = devices; item != nullptr; item = item->next) {
        auto* device = GST_DEVICE(item->data);
        const std::unique_ptr<GstStructure, void (*)(GstStructure*)> properties(
            gst_device_get_properties(device), gst_structure_free);
        const char* path =
            properties ? gst_structure_get_string(properties.get(), "device.path") : nullptr;
        if (path != nullptr) {
            cameras.push_back(
                {path, "videoinput", takeString(gst_device_get_display_name(device))});
        }
    }
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor.get());
    return cameras;
}

std::optional<std::string> attachVideoSend(GstElement* pipeline, GstElement* webrtc,
                                           ElementCensus& census, const std::string& cameraId) {
    GstBranch branch(census);
    GstElement* source = cameraSource(census, cameraId);
    GstElement* convert = census.make("videoconvert");
    GstElement* scale = census.make("videoscale");
    GstElement* rate = census.make("videorate");
    GstElement* format = capsFilter(census, pictureCaps());
    GstElement* queue = census.make("queue");
    GstElement* encoder = census.make("vp8enc");
    GstElement* payloader = census.make("rtpvp8pay");
    branch.add({source, convert, scale, rate, format, queue, encoder, payloader});
    if (branch.failure()) {
        return branch.failure();
    }
    // Real time: the encoder keeps up with the camera rather than with quality.
    g_object_set(encoder, "deadline", G_GINT64_CONSTANT(1), nullptr);
    g_object_set(payloader, "pt", kVp8Payload, nullptr);
    branch.chain({source, convert, scale, rate, format, queue, encoder, payloader});
    branch.exposeSource(payloader);
    if (branch.failure()) {
        return branch.failure();
    }

    const auto input = requestWebRtcInput(webrtc, vp8Preferences());
    if (!input) {
        return "the connection takes no further stream";
    }
    if (auto failure = branch.attach(pipeline, nullptr, input->pad.get())) {
        gst_element_release_request_pad(webrtc, input->pad.get());
        return failure;
    }
    return std::nullopt;
}

}  // namespace nembra
