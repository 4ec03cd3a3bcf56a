#pragma once

#include <string_view>

namespace ortane {

// The states of a call session. The calling side runs none, inviteSent, provisionalResponse,
// confirmed; the called side none, inviteReceived, waitingForAnswer, answered, waitingForAck,
// confirmed. Every call ends in terminated, which is final; canceled lasts only while a cancel
// is being handled.
enum class RtcSessionState {
    none,
    inviteSent,
    provisionalResponse,
    inviteReceived,
    waitingForAnswer,
    answered,
    waitingForAck,
    canceled,
    terminated,
    confirmed,
};

// "RtcSessionState.confirmed".
std::string_view toString(RtcSessionState state);
// The bare member name, "confirmed", as error messages show it.
std::string_view memberName(RtcSessionState state);

}  // namespace ortane
