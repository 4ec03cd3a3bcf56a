/*
 * Maps call states to string literals and derives the bare member name from the same text, so each
 * name is spelled once.
 */
#include "ortane/session/rtc_session_state.h"

namespace ortane {

std::string_view toString(RtcSessionState state) {
    switch (state) {
        case RtcSessionState::none:
            return "RtcSessionState.none";
        case RtcSessionState::inviteSent:
            return "RtcSessionState.inviteSent";
        case RtcSessionState::provisionalResponse:
            return "RtcSessionState.provisionalResponse";
        case RtcSessionState::inviteReceived:
            return "RtcSessionState.inviteReceived";
        case RtcSessionState::waitingForAnswer:
            return "RtcSessionState.waitingForAnswer";
        case RtcSessionState::answered:
            return "RtcSessionState.answered";
        case RtcSessionState::waitingForAck:
            return "RtcSessionState.waitingForAck";
        case RtcSessionState::canceled:
            return "RtcSessionState.canceled";
        case RtcSessionState::terminated:
            return "RtcSessionState.terminated";
        case RtcSessionState::confirmed:
            return "RtcSessionState.confirmed";
    }
    // Reached when the value matches no enumerator, such as a cast integer. With no default case
    // above, a compiler that checks switches can warn about an unlisted state.
    return "RtcSessionState.unknown";
}

std::string_view memberName(RtcSessionState state) {
    std::string_view text = toString(state);
    // The dot of "RtcSessionState.answered" is at index 15, so the view starts at 16. It points
    // into a literal and stays valid.
    return text.substr(text.find('.') + 1);
}

}  // namespace ortane
