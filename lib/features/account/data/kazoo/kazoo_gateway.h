#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "lib/features/account/domain/password_recovery_result.h"
#include "lib/features/auth/domain/device_secret.h"
#include "lib/features/auth/domain/login_credentials.h"
#include "lib/features/auth/domain/operational_settings.h"
#include "lib/features/auth/domain/user_device.h"
#include "lib/features/auth/domain/user_session.h"
#include "lib/features/softphone/domain/contact.h"
#include "lib/features/softphone/domain/voicemail_audio.h"
#include "lib/features/softphone/domain/voicemail_message.h"

namespace nembra {

// The account service as the data repository sees it. Every operation fails with
// KazooApiException; failures of the credential vault pass through unchanged.
class KazooGateway {
public:
    virtual ~KazooGateway() = default;

    // Raised by every sign-in and by `invalidateAuthentication`; work started under an older
    // value fails as a stale session.
    virtual qint64 authenticationGeneration() const = 0;
    virtual void invalidateAuthentication() = 0;

    // Signs in, stores the session in the vault and reads the account and user.
    [[nodiscard]] virtual QCoro::Task<UserSession> authenticate(LoginCredentials credentials) = 0;
    [[nodiscard]] virtual QCoro::Task<UserSession> refreshUserSession(UserSession session) = 0;
    // Completes when the service still accepts the stored token.
    [[nodiscard]] virtual QCoro::Task<> validateSession() = 0;
    [[nodiscard]] virtual QCoro::Task<PasswordRecoveryResult> requestPasswordRecovery(
        QString accountName, QString username) = 0;

    [[nodiscard]] virtual QCoro::Task<QList<Contact>> getContacts(QString accountId) = 0;
    [[nodiscard]] virtual QCoro::Task<QList<UserDevice>> getDevices(QString accountId,
                                                                    QString userId) = 0;
    [[nodiscard]] virtual QCoro::Task<DeviceSecret> getDeviceSecret(QString accountId,
                                                                    QString deviceId) = 0;

    // The empty number removes the external caller ID.
    [[nodiscard]] virtual QCoro::Task<> setCallerId(QString accountId, QString number,
                                                    QString userId) = 0;
    [[nodiscard]] virtual QCoro::Task<> setDnd(QString accountId, bool enabled, QString userId) = 0;
    [[nodiscard]] virtual QCoro::Task<OperationalSettings> getOperationalSettings(
        QString accountId, QString userId) = 0;

    [[nodiscard]] virtual QCoro::Task<QList<VoicemailMessage>> getVoicemails(QString accountId,
                                                                             QString boxId) = 0;
    [[nodiscard]] virtual QCoro::Task<> updateVoicemailFolder(QString accountId, QString folder,
                                                              QString boxId, QString messageId) = 0;
    [[nodiscard]] virtual QCoro::Task<> deleteVoicemail(QString accountId, QString boxId,
                                                        QString messageId) = 0;
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> getVoicemailTranscription(
        QString accountId, QString boxId, QString messageId) = 0;
    [[nodiscard]] virtual QCoro::Task<VoicemailAudio> getVoicemailAudio(QString accountId,
                                                                        QString boxId,
                                                                        QString messageId) = 0;
};

}  // namespace nembra
