#pragma once

namespace nembra {

// Progress of a transfer. Views pick their texts by position, so keep the order.
enum class VoiceTransferPhase {
    idle,              // no transfer
    holdingPrimary,    // putting the caller on hold
    dialingConsult,    // calling the transfer target
    consultRinging,    // the target is ringing
    consultConnected,  // talking to the target, or back to the caller
    completing,        // the transfer request is under way
    failed,
};

}  // namespace nembra
