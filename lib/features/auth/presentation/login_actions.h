#pragma once

#include <QCoroTask>
#include <QString>

#include "lib/features/account/domain/password_recovery_result.h"
#include "lib/features/auth/domain/login_credentials.h"

namespace nembra {

// The session controller's operations that the sign-in screen calls. A failure arrives
// as a thrown exception: a KazooApiException carries the text for the user.
class LoginActions {
public:
    virtual ~LoginActions() = default;

    [[nodiscard]] virtual QCoro::Task<void> signIn(LoginCredentials credentials, bool rememberMe) = 0;
    // Gives up the running sign-in; its task then ends with a failure the screen ignores.
    virtual void cancelSignIn() = 0;
    [[nodiscard]] virtual QCoro::Task<void> clearRememberedLogin() = 0;
    [[nodiscard]] virtual QCoro::Task<PasswordRecoveryResult> requestPasswordRecovery(QString username,
                                                                        QString accountName) = 0;
};

}  // namespace nembra
