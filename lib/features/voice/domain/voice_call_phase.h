#pragma once

namespace nembra {

// Where a call leg stands.
enum class VoiceCallPhase {
    incoming,  // ringing here
    connecting,
    ringing,  // ringing at the far end
    active,
    held,
};

}  // namespace nembra
