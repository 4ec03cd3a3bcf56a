#pragma once

namespace nembra {

// Registration with the SIP registrar.
enum class VoiceRegistrationPhase {
    idle,        // no registration configured, or the stack stopped
    connecting,  // registering
    registered,
    unregistered,  // the registration was removed
    failed,        // the registrar refused, or the attempt failed
};

}  // namespace nembra
