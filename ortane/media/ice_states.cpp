/*
 * Gives each peer connection state its text, with one switch per enum; the returned views point at
 * string literals, so they stay valid for the whole run.
 */
#include "ortane/media/ice_states.h"

namespace ortane {

std::string_view toString(IceConnectionState state) {
    switch (state) {
        case IceConnectionState::newState:
            // The text is spelled out because the enumerator cannot be called new, a C++ keyword.
            return "new";
        case IceConnectionState::checking:
            return "checking";
        case IceConnectionState::connected:
            return "connected";
        case IceConnectionState::completed:
            return "completed";
        case IceConnectionState::failed:
            return "failed";
        case IceConnectionState::disconnected:
            return "disconnected";
        case IceConnectionState::closed:
            return "closed";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    // With no default label above, a compiler's switch warning can name a state added without a
    // case.
    return "unknown";
}

std::string_view toString(IceGatheringState state) {
    switch (state) {
        case IceGatheringState::newState:
            return "new";
        case IceGatheringState::gathering:
            return "gathering";
        case IceGatheringState::complete:
            return "complete";
    }
    return "unknown";
}

std::string_view toString(SignalingState state) {
    switch (state) {
        case SignalingState::stable:
            return "stable";
        case SignalingState::haveLocalOffer:
            // Hyphenated here while the enumerator is in camel case, so the text cannot be derived
            // from its name.
            return "have-local-offer";
        case SignalingState::haveRemoteOffer:
            return "have-remote-offer";
        case SignalingState::haveLocalPranswer:
            return "have-local-pranswer";
        case SignalingState::haveRemotePranswer:
            return "have-remote-pranswer";
        case SignalingState::closed:
            return "closed";
    }
    return "unknown";
}

}  // namespace ortane
