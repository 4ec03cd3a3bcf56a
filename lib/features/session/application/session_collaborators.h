/*
 * Declares the abstract services a session controller works with: account data and preferences,
 * queue, three-way calling, photos, contacts, caller names and voice supervision. Work that may
 * take time returns a QCoro task; the other calls return directly. The repository takes and
 * returns UserSession values, so the caller holds the current session and passes it in. The queue,
 * cloud contacts and caller identity announce changes through listeners registered under integer
 * ids. ConnectionSupervision is the VoiceSupervision built by makeConnectionSupervision.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "lib/core/storage/query_executor.h"
#include "lib/features/account/domain/password_recovery_result.h"
#include "lib/features/auth/domain/device_secret.h"
#include "lib/features/auth/domain/login_credentials.h"
#include "lib/features/auth/domain/remembered_login_identity.h"
#include "lib/features/auth/domain/user_device.h"
#include "lib/features/auth/domain/user_session.h"
#include "lib/features/contacts/domain/caller_identity.h"
#include "lib/features/contacts/domain/contact_preference.h"
#include "lib/features/queue/domain/queue_state.h"
#include "lib/features/softphone/domain/app_appearance.h"
#include "lib/features/softphone/domain/contact.h"
#include "lib/features/softphone/domain/recent_call.h"
#include "lib/features/softphone/domain/voicemail_details.h"
#include "lib/features/softphone/domain/voicemail_message.h"
#include "lib/features/voice/domain/audio_device_preferences.h"
#include "lib/features/voice/domain/completed_voice_call.h"

// What the session controller is built on, each as the narrow interface it uses. The
// composition root adapts the real services to them; tests use the fakes in tests/support.

namespace nembra {

// The refreshed session and the texts of the parts that could not be refreshed.
struct SessionSyncReport {
    // Present even when failures has entries, so a partly failed refresh still yields a session.
    UserSession session;
    QList<QString> failures;
};

// The account's data and the local preferences (see AppDataRepository for the rules).
class SessionRepository {
public:
    // The value comes by const reference, so a listener that keeps it beyond the call has to copy
    // it.
    template <class T>
    using Listener = std::function<void(const T&)>;
    using FailureListener = std::function<void(std::exception_ptr)>;

    virtual ~SessionRepository() = default;

    // Task methods in these interfaces take their arguments by value, because a suspended
    // coroutine can outlive the caller's variables and a reference would dangle.
    [[nodiscard]] virtual QCoro::Task<UserSession> signIn(LoginCredentials credentials,
                                                          bool rememberMe) = 0;
    // None is an ordinary answer, separate from a task that ends in an exception.
    [[nodiscard]] virtual QCoro::Task<std::optional<UserSession>> restoreSession() = 0;
    [[nodiscard]] virtual QCoro::Task<> signOut() = 0;
    // Not a task: unlike signOut, it leaves the caller nothing to await.
    virtual void invalidateAuthentication() = 0;
    [[nodiscard]] virtual QCoro::Task<SessionSyncReport> synchronize(UserSession session) = 0;
    [[nodiscard]] virtual QCoro::Task<> selectDevice(bool allowTakeover, UserDevice device,
                                                     UserSession session) = 0;
    // The secret may be missing without an exception, so check the result before using it.
    [[nodiscard]] virtual QCoro::Task<std::optional<DeviceSecret>> loadDeviceSecret(
        UserSession session) = 0;
    [[nodiscard]] virtual QCoro::Task<VoicemailDetails> loadVoicemailDetails(
        QString messageId, UserSession session) = 0;
    // The folder comes before the message id, and both are QString, so swapped arguments still
    // compile.
    [[nodiscard]] virtual QCoro::Task<> updateVoicemailFolder(QString folder, QString messageId,
                                                              UserSession session) = 0;
    [[nodiscard]] virtual QCoro::Task<> deleteVoicemail(QString messageId, UserSession session) = 0;
    // Like setCallerId, this returns a session instead of changing the caller's copy. The result
    // has to replace the held session, or later calls pass outdated values.
    [[nodiscard]] virtual QCoro::Task<UserSession> setDnd(bool enabled, UserSession session) = 0;
    [[nodiscard]] virtual QCoro::Task<UserSession> setCallerId(QString number,
                                                               UserSession session) = 0;
    // Takes an account id alone, so a finished call can be saved without a UserSession at hand.
    [[nodiscard]] virtual QCoro::Task<> saveCompletedCall(QString accountId,
                                                          CompletedVoiceCall call,
                                                          QString displayName) = 0;
    // Appearance and audio preferences take neither account nor session, so this interface does
    // not tie them to a user.
    [[nodiscard]] virtual QCoro::Task<AppAppearance> loadAppearance() = 0;
    [[nodiscard]] virtual QCoro::Task<> saveAppearance(AppAppearance appearance) = 0;
    [[nodiscard]] virtual QCoro::Task<AudioDevicePreferences> loadAudioDevicePreferences() = 0;
    // Speaker and microphone are saved separately but loaded together.
    [[nodiscard]] virtual QCoro::Task<> saveSpeakerPreference(QString deviceId) = 0;
    [[nodiscard]] virtual QCoro::Task<> saveMicrophonePreference(QString deviceId) = 0;
    [[nodiscard]] virtual QCoro::Task<std::optional<RememberedLoginIdentity>>
    loadRememberedLogin() = 0;
    [[nodiscard]] virtual QCoro::Task<> clearRememberedLogin() = 0;
    [[nodiscard]] virtual QCoro::Task<PasswordRecoveryResult> requestPasswordRecovery(
        QString accountName, QString username) = 0;
    // The caller owns the returned watch and so decides how long it exists. Lists and failures
    // arrive through separate callbacks, which must stay usable after this call has returned.
    virtual std::unique_ptr<QueryWatch> watchContacts(const QString& accountId,
                                                      Listener<QList<Contact>> onList,
                                                      FailureListener onFailure) = 0;
    virtual std::unique_ptr<QueryWatch> watchDevices(const QString& accountId,
                                                     Listener<QList<UserDevice>> onList,
                                                     FailureListener onFailure) = 0;
    virtual std::unique_ptr<QueryWatch> watchVoicemails(const QString& accountId,
                                                        Listener<QList<VoicemailMessage>> onList,
                                                        FailureListener onFailure) = 0;
    virtual std::unique_ptr<QueryWatch> watchCallHistory(const QString& accountId,
                                                         Listener<QList<RecentCall>> onList,
                                                         FailureListener onFailure) = 0;
};

// The queue agent session.
class SessionQueue {
public:
    virtual ~SessionQueue() = default;
    // Returned by reference; to compare before and after a change, keep a copy and use
    // QueueState's equality.
    virtual const QueueState& state() const = 0;
    // The listener gets no arguments and has to read state() again. Keep the id, as removeListener
    // accepts nothing else.
    virtual int addListener(std::function<void()> listener) = 0;
    virtual void removeListener(int id) = 0;
    virtual void start(QString accountId, QString userId) = 0;
    virtual void stop() = 0;
    // Neither suspend nor handleResume takes ids, so the account and user given to start must stay
    // known between the two.
    virtual void suspend() = 0;
    virtual void handleResume() = 0;
    // The bool needs its own check: nodiscard guards the task, not the value that awaiting it
    // yields.
    [[nodiscard]] virtual QCoro::Task<bool> command(QueueCommand command) = 0;
    virtual void dispose() = 0;
};

// Three-way calling, prepared per device and stopped with the session.
class SessionThreeWay {
public:
    virtual ~SessionThreeWay() = default;
    // The device id stands between account and user, unlike in SessionQueue::start; all are
    // QString, so a mix-up compiles.
    virtual void configure(QString accountId, QString deviceId, QString userId) = 0;
    // A task, unlike SessionQueue::stop, so the caller can wait for the end before going on.
    [[nodiscard]] virtual QCoro::Task<> stopSession() = 0;
    virtual void dispose() = 0;
};

// Company photos.
class SessionAvatars {
public:
    virtual ~SessionAvatars() = default;
    // There is no separate clear method; passing none says that no session is present.
    virtual void setSession(std::optional<UserSession> session) = 0;
    virtual void dispose() = 0;
};

// The cloud contact directory and the company-contact preferences kept there.
class SessionCloudContacts {
public:
    virtual ~SessionCloudContacts() = default;
    virtual void setSession(std::optional<UserSession> session) = 0;
    [[nodiscard]] virtual QCoro::Task<> loadCompanyPreferences() = 0;
    // Answers at once and cannot wait for loading, so await loadCompanyPreferences first when
    // loaded values matter.
    virtual ContactPreference companyPreference(const QString& userId) const = 0;
    [[nodiscard]] virtual QCoro::Task<bool> toggleCompanyPreference(
        QString userId, ContactPreferenceField field) = 0;
    // Told when identities or preferences change.
    virtual int addListener(std::function<void()> listener) = 0;
    virtual void removeListener(int id) = 0;
    virtual void dispose() = 0;
};

// Names for numbers: the company directory first, then the cloud directory.
class SessionCallerIdentity {
public:
    virtual ~SessionCallerIdentity() = default;
    // Takes the complete list; with no call to add or remove one contact, a change means passing
    // the list again.
    virtual void setLocalContacts(QList<Contact> contacts) = 0;
    // A known identity, else the trimmed call name, else the number, else "Unknown".
    virtual CallerIdentity display(const QString& number, const QString& name) const = 0;
    // A known identity only.
    virtual std::optional<CallerIdentity> match(const QString& number) const = 0;
    // Looks the number up in the cloud when the company directory does not know it.
    [[nodiscard]] virtual QCoro::Task<> resolve(QString number) = 0;
    // The listener is not told which number changed, and resolve returns no identity, so ask
    // display or match again.
    virtual int addListener(std::function<void()> listener) = 0;
    virtual void removeListener(int id) = 0;
    virtual void dispose() = 0;
};

// Keeps the voice registration alive (see VoiceConnectionSupervisor).
class VoiceSupervision {
public:
    // Virtual because owners delete the implementation through this interface, as with the pointer
    // from makeConnectionSupervision.
    virtual ~VoiceSupervision() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void reevaluate() = 0;
    // The interface offers no way to subscribe to system events, so its owner has to pass on both
    // sleep and wake.
    virtual void handleSleep() = 0;
    virtual void handleWake() = 0;
    virtual void dispose() = 0;
};

}  // namespace nembra
