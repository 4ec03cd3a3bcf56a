#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "lib/core/async/async_outcome.h"
#include "lib/core/async/serial_chain.h"
#include "lib/core/observe/change_notifier.h"
#include "lib/core/observe/listener_list.h"
#include "lib/core/platform/network_availability.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/session/application/session_collaborators.h"
#include "lib/features/session/application/session_status.h"
#include "lib/features/session/domain/desktop_power_event.h"
#include "lib/features/voice/application/voice_service.h"
#include "lib/features/voice/domain/voice_credentials.h"

namespace nembra {

class AppDiagnostics;
class AppLog;

// The services the controller follows and drives. It disposes them when it is disposed; the
// composition root owns them.
struct SessionControllerServices {
    SessionRepository& repository;
    VoiceService& voiceService;
    DesktopPowerEventSource& powerEvents;
    SessionQueue& queue;
    SessionCloudContacts& cloudContacts;
    SessionThreeWay& threeWay;
    SessionAvatars& avatars;
    // Goes to the voice connection supervisor.
    NetworkAvailability& network;
};

struct SessionControllerEnvironment {
    Clock& clock;
    TimerSource& timers;
    AppLog& log;
    AppDiagnostics& journal;
    // The service's WebRTC SIP endpoint, "wss://<host>:5065".
    QString sipWebSocketUrl;
    std::function<std::unique_ptr<SessionCallerIdentity>(SessionCloudContacts&)> makeCallerIdentity;
    std::function<std::unique_ptr<VoiceSupervision>(VoiceService&, NetworkAvailability&)>
        makeSupervisor;
};

// The one object every view follows: the signed-in account and its cached data, the user's
// local choices, and the texts that report synchronisation and voice set-up problems. It
// restores a saved session at start, signs in and out in a fixed order, keeps the account data
// fresh on a back-off schedule, configures the voice service for the selected device, and
// reacts to the voice service, completed calls and sleep and wake. It is the views' only way
// to change account data.
//
// Everything runs on the event loop. Work that resumes after a wait checks that the session it
// began for is still the signed-in one (isCurrentSession); sign-out and disposal raise the
// session generation, so such work is dropped.
// What a cancelled sign-in ends with.
class SignInCancelled : public std::runtime_error {
public:
    SignInCancelled() : std::runtime_error("The sign-in was cancelled.") {}
};

class SessionController : public ChangeNotifier {
public:
    static constexpr std::chrono::milliseconds kSyncInterval{30'000};
    static constexpr std::chrono::milliseconds kMaxSyncDelay{300'000};

    static inline const QString kPartialSync =
        QStringLiteral("Some data could not be refreshed. Showing saved information.");
    static inline const QString kFailedSync =
        QStringLiteral("Account data could not be refreshed. Showing saved information.");

    SessionController(SessionControllerServices services, SessionControllerEnvironment env);
    ~SessionController() override;

    SessionController(const SessionController&) = delete;
    SessionController& operator=(const SessionController&) = delete;

    // Life cycle.
    [[nodiscard]] QCoro::Task<> initialize();
    [[nodiscard]] QCoro::Task<> signIn(LoginCredentials credentials, bool rememberMe = false);
    // Gives up the sign-in that is running: the status returns to signedOut at once, and its
    // answer, whenever it comes, is dropped (its caller sees SignInCancelled).
    void cancelSignIn();
    // Shared by every caller while it runs. A step that fails is logged and the rest still
    // run; the status ends signedOut and the first failure reaches the callers.
    [[nodiscard]] QCoro::Task<> signOut();
    void dispose();

    // What the views read.
    SessionStatus status() const { return status_; }
    const std::optional<UserSession>& session() const { return session_; }
    const std::optional<RememberedLoginIdentity>& rememberedLogin() const {
        return rememberedLogin_;
    }
    const QList<UserDevice>& devices() const { return devices_; }
    const QList<VoicemailMessage>& voicemails() const { return voicemails_; }
    AppAppearance appearance() const { return appearance_; }
    const QString& speakerId() const { return speakerId_; }
    const QString& microphoneId() const { return microphoneId_; }
    bool isSyncing() const { return isSyncing_; }
    const std::optional<QString>& syncMessage() const { return syncMessage_; }
    // What the window tells the user once (a new `serial` each time): calls that could not be
    // saved to the call history, kept until they can.
    struct Notice {
        int serial = 0;
        QString text;
    };
    const std::optional<Notice>& notice() const { return notice_; }
    static constexpr std::size_t kMaxUnsavedCalls = 500;
    const std::optional<QDateTime>& lastSynchronizedAt() const { return lastSynchronizedAt_; }
    const VoiceState& voiceState() const;
    VoiceConnectionPhase voiceConnectionPhase() const;
    bool isSipRegistered() const;
    std::optional<QString> sipError() const;
    const QueueState& queueState() const;
    int unreadVoicemailCount() const;
    // The cached contacts with live presence and the stored favourite and hidden flags.
    QList<Contact> contacts() const;
    // The cached call history, named through the caller identity.
    QList<RecentCall> recentCalls() const;
    SessionCallerIdentity& callerIdentity() { return *callerIdentity_; }

    // What the screens call. Queued operations complete with false, without running, when the
    // session they were asked for has ended before their turn.
    [[nodiscard]] QCoro::Task<> setAppearance(AppAppearance appearance);
    [[nodiscard]] QCoro::Task<> setMicrophone(QString deviceId);
    [[nodiscard]] QCoro::Task<> setSpeaker(QString deviceId);
    [[nodiscard]] QCoro::Task<bool> setDnd(bool enabled);
    [[nodiscard]] QCoro::Task<bool> setCallerId(QString number);
    // Fails with the voice set-up text when the voice configuration that follows fails.
    [[nodiscard]] QCoro::Task<bool> selectDevice(UserDevice device, bool allowTakeover);
    [[nodiscard]] QCoro::Task<bool> deleteVoicemail(QString messageId);
    [[nodiscard]] QCoro::Task<bool> updateVoicemailFolder(QString messageId, QString folder);
    [[nodiscard]] QCoro::Task<VoicemailDetails> loadVoicemailDetails(QString messageId);
    [[nodiscard]] QCoro::Task<bool> toggleContactFavorite(QString contactId);
    [[nodiscard]] QCoro::Task<bool> toggleContactHidden(QString contactId);
    [[nodiscard]] QCoro::Task<bool> setQueueStatus(QString status);
    [[nodiscard]] QCoro::Task<bool> setQueueSession(bool loggedIn);
    [[nodiscard]] QCoro::Task<PasswordRecoveryResult> requestPasswordRecovery(QString username,
                                                                              QString accountName);
    [[nodiscard]] QCoro::Task<> clearRememberedLogin();
    [[nodiscard]] QCoro::Task<> synchronize();
    void ensureVoiceConnection();
    void resumeQueueConnection();

    // The delay before the next synchronisation after `failures` failed runs in a row.
    static std::chrono::milliseconds syncDelay(int failures);
    bool syncScheduled() const;

private:
    using Operation = std::function<QCoro::Task<>()>;
    enum class AudioDirection { input, output };

    bool isCurrentSession(const UserSession& session, qint64 generation) const;
    [[nodiscard]] QCoro::Task<bool> enqueue(Operation operation);
    // A change the account service makes to the session, which it gives back changed.
    using SessionChange = std::function<QCoro::Task<UserSession>(UserSession)>;
    // Queued: the session becomes what the change gave back, unless it was replaced meanwhile.
    [[nodiscard]] QCoro::Task<bool> updateSession(SessionChange change);
    [[nodiscard]] QCoro::Task<> changeAudioDevice(AudioDirection direction, QString deviceId);
    [[nodiscard]] QCoro::Task<bool> toggleContactPreference(QString contactId,
                                                            ContactPreferenceField field);
    void adoptSession(const UserSession& session);
    void registerSecrets(const UserSession& session);
    void listenToCachedData(const QString& accountId);
    void cancelCachedData();

    // Runs `work`, then clears `mark` when it still names this run (and calls `afterClearing`),
    // then settles the outcome that `mark` held.
    [[nodiscard]] QCoro::Task<> settleWhenDone(std::optional<AsyncOutcome<std::monostate>>& mark,
                                               [[nodiscard]] QCoro::Task<> work,
                                               std::function<void()> afterClearing);
    [[nodiscard]] QCoro::Task<> performSignOut();
    [[nodiscard]] QCoro::Task<> runSynchronize();
    [[nodiscard]] QCoro::Task<> synchronizeOnce();
    void scheduleNextSync();
    [[nodiscard]] QCoro::Task<bool> scheduleVoiceConfiguration(UserSession session);
    [[nodiscard]] QCoro::Task<bool> configureVoice(UserSession session, qint64 generation);
    [[nodiscard]] QCoro::Task<> configureVoiceSteps(UserSession session, qint64 generation,
                                                    bool& restart);
    [[nodiscard]] QCoro::Task<> disconnectVoice();
    [[nodiscard]] QCoro::Task<> restoreAudioRouting();

    void voiceStateChanged();
    QCoro::Task<> discardCancelledSignIn();
    void completedVoiceCall(const CompletedVoiceCall& call);
    // Saves the kept calls in order; the first that fails stops the run, and it and the rest
    // wait for the next completed call or synchronisation.
    void saveUnsavedCalls();
    [[nodiscard]] QCoro::Task<> runSaveUnsavedCalls();
    void callHistoryFailed(std::exception_ptr failure);
    void callHistorySaved();
    [[nodiscard]] QCoro::Task<> saveCallIdentity(UserSession session, qint64 generation, CompletedVoiceCall call);
    void powerEventChanged(DesktopPowerEvent event);
    void savePreferenceQuietly(QCoro::Task<> save);
    void warn(const QString& operation, std::exception_ptr failure);

    SessionControllerServices services_;
    SessionControllerEnvironment env_;
    std::unique_ptr<SessionCallerIdentity> callerIdentity_;

    std::vector<std::unique_ptr<QueryWatch>> subscriptions_;
    QHash<QString, AsyncOutcome<VoicemailDetails>> voicemailDetailLoads_;
    ListenerSubscription voiceStateSubscription_;
    ListenerSubscription voiceCallSubscription_;
    std::unique_ptr<DesktopPowerEventSource::Subscription> powerEventSubscription_;
    std::unique_ptr<VoiceSupervision> supervisor_;
    int identityListener_ = 0;
    int cloudListener_ = 0;
    int queueListener_ = 0;

    SessionStatus status_ = SessionStatus::restoring;
    std::optional<UserSession> session_;
    std::optional<RememberedLoginIdentity> rememberedLogin_;
    QList<Contact> contacts_;
    QList<UserDevice> devices_;
    QList<VoicemailMessage> voicemails_;
    QList<RecentCall> recentCalls_;
    AppAppearance appearance_ = AppAppearance::automatic;
    QString speakerId_ = QStringLiteral("system");
    QString microphoneId_ = QStringLiteral("system");
    bool isSyncing_ = false;
    std::optional<QString> syncMessage_;
    std::optional<QString> voiceSetupError_;
    struct UnsavedCall {
        UserSession session;
        qint64 generation = 0;
        CompletedVoiceCall call;
    };
    std::deque<UnsavedCall> unsavedCalls_;
    bool savingCalls_ = false;
    // The last save of the call history failed, and the user has been told.
    bool callHistoryFailing_ = false;
    std::optional<Notice> notice_;
    bool mediaRoutingApplied_ = false;
    std::optional<VoiceCredentials> configuredVoiceCredentials_;
    SerialChain voiceConfiguration_;
    std::optional<AsyncOutcome<std::monostate>> signOutOperation_;
    qint64 sessionGeneration_ = 0;
    // Moves with every sign-in and every cancellation; only the latest sign-in may settle.
    qint64 signInAttempt_ = 0;
    bool disposed_ = false;
    std::optional<VoiceRegistrationPhase> diagnosticRegistration_;
    std::optional<VoiceTransportPhase> diagnosticTransport_;
    bool diagnosticVoiceError_ = false;
    SerialChain sessionOperations_;
    std::optional<AsyncOutcome<std::monostate>> syncOperation_;
    std::unique_ptr<TimerHandle> syncTimer_;
    int consecutiveSyncFailures_ = 0;
    std::optional<QDateTime> lastSynchronizedAt_;
    int voicemailRevision_ = 0;
};

}  // namespace nembra
