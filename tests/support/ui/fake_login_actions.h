#pragma once

#include <qcorosignal.h>

#include <QObject>
#include <QStringList>
#include <exception>
#include <optional>

#include "lib/features/auth/presentation/login_actions.h"

namespace nembra::testing {

// The session controller's sign-in operations, held open until the test releases them; each
// ends with the outcome set beforehand (success, a result, or an exception to throw).
class FakeLoginActions final : public QObject, public LoginActions {
    Q_OBJECT
public:
    QCoro::Task<void> signIn(LoginCredentials credentials, bool rememberMe) override {
        signIns.append(credentials);
        rememberFlags.append(rememberMe);
        co_await waitForRelease();
    }
    void cancelSignIn() override { ++cancels; }
    QCoro::Task<void> clearRememberedLogin() override {
        ++clears;
        co_await waitForRelease();
    }
    QCoro::Task<PasswordRecoveryResult> requestPasswordRecovery(QString username,
                                                                QString accountName) override {
        recoveries.append({username, accountName});
        co_await waitForRelease();
        co_return recoveryResult;
    }

    // Ends every waiting operation with the outcome set now.
    void release() { Q_EMIT released(); }

    QList<LoginCredentials> signIns;
    QList<bool> rememberFlags;
    int clears = 0;
    int cancels = 0;
    QList<QStringList> recoveries;
    PasswordRecoveryResult recoveryResult = PasswordRecoveryResult::sent;
    // Thrown by the operations when they are released.
    std::exception_ptr failure;
    // Operations end at once instead of waiting for `release`.
    bool immediate = false;

signals:
    void released();

private:
    QCoro::Task<void> waitForRelease() {
        if (!immediate) {
            co_await qCoro(this, &FakeLoginActions::released);
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
};

}  // namespace nembra::testing
