/*
 * Turns the call, registration and transport states that a listener receives into fixed text made
 * of the enum's name, a dot and the member's name. The overloads share no state: each is one
 * switch that returns a view of a string literal, so the result stays valid for the whole run and
 * needs no copy.
 */
#include "ortane/api/sip_ua_helper_listener.h"

namespace ortane {

// The switch has no default label, which lets a compiler that warns about unhandled enumerators
// point here when the enum gains a member.
std::string_view toString(CallStateEnum state) {
    switch (state) {
        case CallStateEnum::CALL_INITIATION:
            return "CallStateEnum.CALL_INITIATION";
        case CallStateEnum::CONNECTING:
            return "CallStateEnum.CONNECTING";
        case CallStateEnum::PROGRESS:
            return "CallStateEnum.PROGRESS";
        case CallStateEnum::ACCEPTED:
            return "CallStateEnum.ACCEPTED";
        case CallStateEnum::CONFIRMED:
            return "CallStateEnum.CONFIRMED";
        case CallStateEnum::HOLD:
            return "CallStateEnum.HOLD";
        case CallStateEnum::UNHOLD:
            return "CallStateEnum.UNHOLD";
        case CallStateEnum::MUTED:
            return "CallStateEnum.MUTED";
        case CallStateEnum::UNMUTED:
            return "CallStateEnum.UNMUTED";
        case CallStateEnum::STREAM:
            return "CallStateEnum.STREAM";
        case CallStateEnum::ENDED:
            return "CallStateEnum.ENDED";
        case CallStateEnum::FAILED:
            return "CallStateEnum.FAILED";
        case CallStateEnum::REFER:
            return "CallStateEnum.REFER";
    }
    // Reached only for a number that is no enumerator, such as static_cast<CallStateEnum>(99),
    // which a scoped enum may legally hold.
    return "CallStateEnum.unknown";
}

std::string_view toString(RegistrationStateEnum state) {
    switch (state) {
        case RegistrationStateEnum::NONE:
            return "RegistrationStateEnum.NONE";
        case RegistrationStateEnum::REGISTERED:
            return "RegistrationStateEnum.REGISTERED";
        case RegistrationStateEnum::UNREGISTERED:
            return "RegistrationStateEnum.UNREGISTERED";
        case RegistrationStateEnum::REGISTRATION_FAILED:
            return "RegistrationStateEnum.REGISTRATION_FAILED";
    }
    // NONE has its own text above, so this one marks a value outside the enum and not a missing
    // registration.
    return "RegistrationStateEnum.unknown";
}

std::string_view toString(TransportStateEnum state) {
    switch (state) {
        case TransportStateEnum::CONNECTING:
            return "TransportStateEnum.CONNECTING";
        case TransportStateEnum::CONNECTED:
            return "TransportStateEnum.CONNECTED";
        case TransportStateEnum::DISCONNECTED:
            return "TransportStateEnum.DISCONNECTED";
    }
    return "TransportStateEnum.unknown";
}

}  // namespace ortane
