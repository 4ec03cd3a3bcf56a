#pragma once

namespace nembra {

// How the service answered a password-reset request.
enum class PasswordRecoveryResult {
    sent,      // the reset mail is on its way
    notFound,  // no such user in that account
};

}  // namespace nembra
