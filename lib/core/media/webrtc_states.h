#pragma once

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API  // webrtcbin's headers are marked unstable
#endif
#include <gst/webrtc/webrtc.h>

#include "ortane/media/peer_connection.h"

namespace nembra {

// webrtcbin's states and description types in the stack's terms, and back.
ortane::IceConnectionState iceConnectionStateOf(GstWebRTCICEConnectionState state);
ortane::IceGatheringState iceGatheringStateOf(GstWebRTCICEGatheringState state);
ortane::SignalingState signalingStateOf(GstWebRTCSignalingState state);
GstWebRTCSDPType sdpTypeOf(ortane::SdpType type);

}  // namespace nembra
