#pragma once

#include <gst/gst.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/core/media/element_census.h"
#include "ortane/media/media_device.h"

namespace nembra {

// The camera an engine without devices captures: GStreamer's moving test picture.
inline constexpr const char* kTestPatternCamera = "test-pattern";
// The payload type of the VP8 that a camera's picture is sent as.
inline constexpr int kVp8Payload = 96;

// The cameras GStreamer's device monitor lists, as video inputs (kind "videoinput").
std::vector<ortane::MediaDeviceInfo> listCameras();

// Sends the picture of `cameraId` (a device of listCameras, or kTestPatternCamera) with the
// connection of `webrtc`, as VP8 on a sending transceiver of its own: camera ! videoconvert !
// videoscale ! videorate ! 640x480 at 30 frames ! queue ! vp8enc ! rtpvp8pay. The branch joins
// `pipeline` whole or not at all; the failure text, or none.
std::optional<std::string> attachVideoSend(GstElement* pipeline, GstElement* webrtc,
                                           ElementCensus& census, const std::string& cameraId);

}  // namespace nembra
