#pragma once

namespace nembra {

enum class SessionStatus {
    restoring,  // from creation until the start-up has decided
    signingIn,
    signedIn,
    signedOut,
};

}  // namespace nembra
