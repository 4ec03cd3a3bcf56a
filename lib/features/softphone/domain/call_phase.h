#pragma once

namespace nembra {

// Where a call stands as the phone views show it.
enum class CallPhase {
    incoming,  // not yet answered
    dialing,   // an outgoing call being set up
    active,    // connected, also while held
};

}  // namespace nembra
