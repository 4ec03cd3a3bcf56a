#pragma once

#include <string_view>

namespace ortane {

// The W3C states of a peer connection that the call session watches.
enum class IceConnectionState {
    newState,
    checking,
    connected,
    completed,
    failed,
    disconnected,
    closed
};
enum class IceGatheringState { newState, gathering, complete };
enum class SignalingState {
    stable,
    haveLocalOffer,
    haveRemoteOffer,
    haveLocalPranswer,
    haveRemotePranswer,
    closed
};

// The W3C texts: "new", "checking", "have-local-offer", ...
std::string_view toString(IceConnectionState state);
std::string_view toString(IceGatheringState state);
std::string_view toString(SignalingState state);

}  // namespace ortane
