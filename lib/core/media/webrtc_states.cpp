/*
 * Translates webrtcbin's enumerations into the stack's, value by value, and the description type
 * the other way. The functions keep no state and do not call each other. Each switch names its
 * enumerators without a default label, and the return after it catches a number that matches none
 * of them.
 */
#include "lib/core/media/webrtc_states.h"

namespace nembra {

// A new enumerator needs its own case here; without one it would be reported as newState.
ortane::IceConnectionState iceConnectionStateOf(GstWebRTCICEConnectionState state) {
    switch (state) {
        case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
            return ortane::IceConnectionState::newState;
        case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
            return ortane::IceConnectionState::checking;
        case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
            return ortane::IceConnectionState::connected;
        case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
            return ortane::IceConnectionState::completed;
        case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
            return ortane::IceConnectionState::failed;
        case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
            return ortane::IceConnectionState::disconnected;
        case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
            return ortane::IceConnectionState::closed;
    }
    // A C enumeration can carry a number outside its named values; such a state reads as not
    // started.
    return ortane::IceConnectionState::newState;
}

ortane::IceGatheringState iceGatheringStateOf(GstWebRTCICEGatheringState state) {
    switch (state) {
        case GST_WEBRTC_ICE_GATHERING_STATE_NEW:
            return ortane::IceGatheringState::newState;
        case GST_WEBRTC_ICE_GATHERING_STATE_GATHERING:
            return ortane::IceGatheringState::gathering;
        case GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE:
            return ortane::IceGatheringState::complete;
    }
    // As with the connection state, an unmatched number counts as gathering not yet begun.
    return ortane::IceGatheringState::newState;
}

ortane::SignalingState signalingStateOf(GstWebRTCSignalingState state) {
    switch (state) {
        case GST_WEBRTC_SIGNALING_STATE_STABLE:
            return ortane::SignalingState::stable;
        case GST_WEBRTC_SIGNALING_STATE_CLOSED:
            return ortane::SignalingState::closed;
        case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER:
            return ortane::SignalingState::haveLocalOffer;
        case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER:
            return ortane::SignalingState::haveRemoteOffer;
        case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_PRANSWER:
            return ortane::SignalingState::haveLocalPranswer;
        case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_PRANSWER:
            return ortane::SignalingState::haveRemotePranswer;
    }
    // The fallback here is stable, the signaling state in which no offer or answer is pending.
    return ortane::SignalingState::stable;
}

// Only offer is tested for, so whatever else is passed in goes to webrtcbin as an answer.
GstWebRTCSDPType sdpTypeOf(ortane::SdpType type) {
    return type == ortane::SdpType::offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER;
}

}  // namespace nembra
