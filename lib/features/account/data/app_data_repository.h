#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "lib/core/async/serial_chain.h"
#include "lib/features/account/data/data_sync_report.h"
#include "lib/features/account/data/database/app_database.h"
#include "lib/features/account/data/kazoo/kazoo_gateway.h"
#include "lib/features/account/data/stale_session_error.h"
#include "lib/features/account/domain/kazoo_api_exception.h"
#include "lib/features/account/domain/password_recovery_result.h"
#include "lib/features/auth/domain/device_secret.h"
#include "lib/features/auth/domain/login_credentials.h"
#include "lib/features/auth/domain/remembered_login_identity.h"
#include "lib/features/auth/domain/user_device.h"
#include "lib/features/auth/domain/user_session.h"
#include "lib/features/softphone/domain/app_appearance.h"
#include "lib/features/softphone/domain/voicemail_details.h"
#include "lib/features/voice/domain/audio_device_preferences.h"
#include "lib/features/voice/domain/completed_voice_call.h"

namespace nembra {

class AppLog;
class SecureSessionStore;

// The one gateway between the session controller and the account's data: sign-in, restore,
// sign-out, synchronisation into the local database, device choice, voicemail, account
// settings, the call history and the local preferences. Views read the cached data through
// the watches, which come straight from the database.
//
// Two rules hold for every operation. Local writes of the account run one after another on
// one serial chain. And each such write carries the session generation that was current when
// its operation was called: when the generation has moved by the time the write's turn comes,
// the write is dropped and the operation fails with StaleSessionError, so nothing of an ended
// session reaches the database or the vault after sign-out.
//
// Holds no account data: callers pass the current session into each operation. Failures of
// the service are KazooApiException; those of the vault and the database pass through.
// Lives as long as the application; event loop only.
class AppDataRepository {
public:
    template <class T>
    using Listener = AppDatabase::Listener<T>;
    using FailureListener = AppDatabase::FailureListener;

    AppDataRepository(KazooGateway& api, AppDatabase& database, SecureSessionStore& secureStore,
                      AppLog& log);

    AppDataRepository(const AppDataRepository&) = delete;
    AppDataRepository& operator=(const AppDataRepository&) = delete;

    // Authenticates, then saves the session row and the remembered login (or its removal)
    // together. A failure clears the vault's session entries, unless a newer sign-in or a
    // sign-out has begun meanwhile, and passes on.
    [[nodiscard]] QCoro::Task<UserSession> signIn(LoginCredentials credentials, bool rememberMe);
    // The saved session when its row and the vault's token, credentials hash and account name
    // are all there; none when none of them is. Any other mixture is signed out.
    [[nodiscard]] QCoro::Task<std::optional<UserSession>> restoreSession();
    // Ends the session: both generations move, then the vault's session entries and the
    // account rows go. Preferences, the database key and the preferred device stay.
    [[nodiscard]] QCoro::Task<> signOut();
    // Ends the session's work without clearing anything.
    void invalidateAuthentication();

    // Refreshes the session, the caller-ID settings, the directory, the devices and the
    // voicemails. Fails only on an authentication failure, a stale session or a local
    // failure of the refresh steps; every other failure is a text in the report.
    [[nodiscard]] QCoro::Task<DataSyncReport> synchronize(UserSession session);

    // Fetches the device's SIP credentials, stores them and marks the device selected. A device
    // registered elsewhere is refused unless `allowTakeover`; the selected one never is.
    [[nodiscard]] QCoro::Task<> selectDevice(bool allowTakeover, UserDevice device,
                                             UserSession session);
    // The stored SIP credentials; else those of the selected cached device or of the preferred
    // one, fetched, stored and selected; none when there is no such device. A remembered device
    // is provisioned even while another registration holds it.
    [[nodiscard]] QCoro::Task<std::optional<DeviceSecret>> loadDeviceSecret(UserSession session);

    // Transcription and audio load side by side; a failure of either becomes its error text.
    [[nodiscard]] QCoro::Task<VoicemailDetails> loadVoicemailDetails(QString messageId, UserSession session);
    // The service changes first; the cached row follows only when it did. Without a voicemail
    // box a folder change does nothing and a deletion fails.
    [[nodiscard]] QCoro::Task<> updateVoicemailFolder(QString folder, QString messageId, UserSession session);
    [[nodiscard]] QCoro::Task<> deleteVoicemail(QString messageId, UserSession session);

    // Change the account, save the session and give the updated one.
    [[nodiscard]] QCoro::Task<UserSession> setDnd(bool enabled, UserSession session);
    // The empty number removes the external caller ID.
    [[nodiscard]] QCoro::Task<UserSession> setCallerId(QString number, UserSession session);

    // Saves the finished call under its id; a second save of the id replaces the row.
    [[nodiscard]] QCoro::Task<> saveCompletedCall(QString accountId, CompletedVoiceCall call,
                                                  QString displayName);

    // Local preferences. They survive sign-out; appearance and audio devices are written
    // straight to the database, outside the serial chain.
    [[nodiscard]] QCoro::Task<AppAppearance> loadAppearance();
    [[nodiscard]] QCoro::Task<> saveAppearance(AppAppearance appearance);
    [[nodiscard]] QCoro::Task<AudioDevicePreferences> loadAudioDevicePreferences();
    [[nodiscard]] QCoro::Task<> saveSpeakerPreference(QString deviceId);
    [[nodiscard]] QCoro::Task<> saveMicrophonePreference(QString deviceId);
    [[nodiscard]] QCoro::Task<std::optional<RememberedLoginIdentity>> loadRememberedLogin();
    [[nodiscard]] QCoro::Task<> clearRememberedLogin();

    [[nodiscard]] QCoro::Task<PasswordRecoveryResult> requestPasswordRecovery(QString accountName,
                                                                              QString username);

    std::unique_ptr<QueryWatch> watchCallHistory(const QString& accountId,
                                                 Listener<QList<RecentCall>> onList,
                                                 FailureListener onFailure);
    std::unique_ptr<QueryWatch> watchContacts(const QString& accountId,
                                              Listener<QList<Contact>> onList,
                                              FailureListener onFailure);
    std::unique_ptr<QueryWatch> watchDevices(const QString& accountId,
                                             Listener<QList<UserDevice>> onList,
                                             FailureListener onFailure);
    std::unique_ptr<QueryWatch> watchVoicemails(const QString& accountId,
                                                Listener<QList<VoicemailMessage>> onList,
                                                FailureListener onFailure);

    qint64 sessionGeneration() const { return sessionGeneration_; }

private:
    template <class T>
    using Write = SerialChain::Step<T>;

    // A write of the session begun under `generation`: it runs at its turn on the chain, and
    // only while that generation is still the current one.
    template <class T>
    [[nodiscard]] QCoro::Task<T> commitSessionMutation(qint64 generation, Write<T> write) {
        const Write<T> fenced = [this, generation, write]() {
            return checkedWrite(generation, write);
        };
        return localMutations_.run(fenced);
    }
    template <class T>
    [[nodiscard]] QCoro::Task<T> checkedWrite(qint64 generation, Write<T> write) {
        ensureCurrentSessionGeneration(generation);
        co_return co_await write();
    }
    void ensureCurrentSessionGeneration(qint64 generation) const;

    // The session's voicemail box; none when it has none or an empty id.
    static std::optional<QString> voicemailBoxOf(const UserSession& session);
    // The service's message for a KazooApiException, else `fallback`.
    static QString failureText(std::exception_ptr failure, const QString& fallback);

    [[nodiscard]] QCoro::Task<> signInFailed(std::exception_ptr failure, qint64 generation,
                                             qint64 authenticationGeneration);
    [[nodiscard]] QCoro::Task<> clearSignedOutSession(qint64 generation);

    // The parts of `synchronize`.
    [[nodiscard]] QCoro::Task<UserSession> refreshSession(UserSession session, qint64 generation);
    [[nodiscard]] QCoro::Task<UserSession> refreshCallerId(UserSession session, qint64 generation);
    void noteRefreshFailure(const KazooApiException& failure, QList<QString>& failures);
    [[nodiscard]] QCoro::Task<> syncPart(QCoro::Task<> part, QString fallbackText,
                                         QList<QString>& failures);
    [[nodiscard]] QCoro::Task<> syncContacts(UserSession session, qint64 generation);
    [[nodiscard]] QCoro::Task<> syncDevices(UserSession session, qint64 generation);
    [[nodiscard]] QCoro::Task<std::optional<UserDevice>> replaceDevicesAndChoose(
        QString accountId, QList<UserDevice> devices);
    [[nodiscard]] QCoro::Task<> syncVoicemails(UserSession session, qint64 generation);

    [[nodiscard]] QCoro::Task<> selectDeviceAt(UserDevice device, qint64 generation,
                                               UserSession session, bool allowTakeover = false);
    // The vault's credentials, then (when given) the cached device's selection.
    [[nodiscard]] QCoro::Task<> storeDeviceSecret(QString accountId, DeviceSecret secret,
                                                  std::optional<QString> deviceToSelect);

    [[nodiscard]] QCoro::Task<> loadTranscription(UserSession session, QString boxId,
                                                  QString messageId, qint64 generation,
                                                  VoicemailDetails::Fields& details);
    [[nodiscard]] QCoro::Task<> loadAudio(UserSession session, QString boxId, QString messageId,
                                          VoicemailDetails::Fields& details);

    [[nodiscard]] QCoro::Task<UserSession> saveChangedSession(UserSession session,
                                                              qint64 generation);

    KazooGateway& api_;
    AppDatabase& database_;
    SecureSessionStore& secureStore_;
    AppLog& log_;
    SerialChain localMutations_;
    qint64 sessionGeneration_ = 0;
};

}  // namespace nembra
