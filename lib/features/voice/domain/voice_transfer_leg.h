#pragma once

namespace nembra {

enum class VoiceTransferLeg {
    primary,  // the call being transferred
    consult,  // the consultation call of a warm transfer
};

}  // namespace nembra
