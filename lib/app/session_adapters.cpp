/*
 * Wraps the application's services in the interfaces the session controller works with. A call on
 * an interface goes straight to the matching method of the wrapped service, and a task is handed
 * back as the service made it; only `synchronize` awaits, because its result has to change type.
 * The adapters keep no session, listener or cached value of their own, so what a caller reads is
 * whatever the service answers at that moment. Five of them borrow their service, while the caller
 * identity adapter owns its resolver.
 */
#include "lib/app/session_adapters.h"

#include "lib/features/account/data/app_data_repository.h"
#include "lib/features/avatars/application/avatar_controller.h"
#include "lib/features/contacts/application/caller_identity_resolver.h"
#include "lib/features/contacts/application/cloud_contacts_controller.h"
#include "lib/features/queue/application/queue_session_manager.h"
#include "lib/features/three_way/application/three_way_controller.h"

namespace nembra {

namespace {

class RepositoryAdapter final : public SessionRepository {
public:
    explicit RepositoryAdapter(AppDataRepository& repository) : repository_(repository) {}

    // A plain function, not a coroutine: the repository's own task is returned, so no frame is
    // added here and a failure reaches the awaiting caller unchanged. The other forwarded tasks
    // work the same way.
    QCoro::Task<UserSession> signIn(LoginCredentials credentials, bool rememberMe) override {
        return repository_.signIn(std::move(credentials), rememberMe);
    }
    QCoro::Task<std::optional<UserSession>> restoreSession() override {
        return repository_.restoreSession();
    }
    QCoro::Task<> signOut() override { return repository_.signOut(); }
    void invalidateAuthentication() override { repository_.invalidateAuthentication(); }
    // Has to be a coroutine, since the report can be converted only once the repository has
    // finished. Failures the repository collects travel inside the report next to the session; an
    // exception it throws skips the conversion and reaches whoever awaits this task.
    QCoro::Task<SessionSyncReport> synchronize(UserSession session) override {
        const DataSyncReport report = co_await repository_.synchronize(std::move(session));
        co_return SessionSyncReport{report.session(), report.failures()};
    }
    QCoro::Task<> selectDevice(bool allowTakeover, UserDevice device,
                               UserSession session) override {
        return repository_.selectDevice(allowTakeover, std::move(device), std::move(session));
    }
    QCoro::Task<std::optional<DeviceSecret>> loadDeviceSecret(UserSession session) override {
        return repository_.loadDeviceSecret(std::move(session));
    }
    QCoro::Task<VoicemailDetails> loadVoicemailDetails(QString messageId,
                                                       UserSession session) override {
        return repository_.loadVoicemailDetails(std::move(messageId), std::move(session));
    }
    // Folder first, then message: both are QString, so swapped arguments would still compile.
    QCoro::Task<> updateVoicemailFolder(QString folder, QString messageId,
                                        UserSession session) override {
        return repository_.updateVoicemailFolder(std::move(folder), std::move(messageId),
                                                 std::move(session));
    }
    QCoro::Task<> deleteVoicemail(QString messageId, UserSession session) override {
        return repository_.deleteVoicemail(std::move(messageId), std::move(session));
    }
    // The task yields a session, as `setCallerId` does too. Nothing is kept here, so the caller
    // has to store the session it gets back if it wants to go on with it.
    QCoro::Task<UserSession> setDnd(bool enabled, UserSession session) override {
        return repository_.setDnd(enabled, std::move(session));
    }
    QCoro::Task<UserSession> setCallerId(QString number, UserSession session) override {
        return repository_.setCallerId(std::move(number), std::move(session));
    }
    // Takes the bare account id where the voicemail methods take a whole session, so a call can be
    // saved by a caller that has kept no more than the id.
    QCoro::Task<> saveCompletedCall(QString accountId, CompletedVoiceCall call,
                                    QString displayName) override {
        return repository_.saveCompletedCall(std::move(accountId), std::move(call),
                                             std::move(displayName));
    }
    QCoro::Task<AppAppearance> loadAppearance() override { return repository_.loadAppearance(); }
    QCoro::Task<> saveAppearance(AppAppearance appearance) override {
        return repository_.saveAppearance(appearance);
    }
    QCoro::Task<AudioDevicePreferences> loadAudioDevicePreferences() override {
        return repository_.loadAudioDevicePreferences();
    }
    QCoro::Task<> saveSpeakerPreference(QString deviceId) override {
        return repository_.saveSpeakerPreference(std::move(deviceId));
    }
    QCoro::Task<> saveMicrophonePreference(QString deviceId) override {
        return repository_.saveMicrophonePreference(std::move(deviceId));
    }
    QCoro::Task<std::optional<RememberedLoginIdentity>> loadRememberedLogin() override {
        return repository_.loadRememberedLogin();
    }
    QCoro::Task<> clearRememberedLogin() override { return repository_.clearRememberedLogin(); }
    // Account name first, then username, which is the reverse of the sign-in screen's method of
    // the same name. Both are QString, so the compiler would not notice a mix-up.
    QCoro::Task<PasswordRecoveryResult> requestPasswordRecovery(QString accountName,
                                                                QString username) override {
        return repository_.requestPasswordRecovery(std::move(accountName), std::move(username));
    }
    // The watch belongs to the caller. Neither it nor the two listeners are stored here, so
    // destroying the adapter does not end a watch. The same goes for the three watches below.
    std::unique_ptr<QueryWatch> watchContacts(const QString& accountId,
                                              Listener<QList<Contact>> onList,
                                              FailureListener onFailure) override {
        return repository_.watchContacts(accountId, std::move(onList), std::move(onFailure));
    }
    std::unique_ptr<QueryWatch> watchDevices(const QString& accountId,
                                             Listener<QList<UserDevice>> onList,
                                             FailureListener onFailure) override {
        return repository_.watchDevices(accountId, std::move(onList), std::move(onFailure));
    }
    std::unique_ptr<QueryWatch> watchVoicemails(const QString& accountId,
                                                Listener<QList<VoicemailMessage>> onList,
                                                FailureListener onFailure) override {
        return repository_.watchVoicemails(accountId, std::move(onList), std::move(onFailure));
    }
    std::unique_ptr<QueryWatch> watchCallHistory(const QString& accountId,
                                                 Listener<QList<RecentCall>> onList,
                                                 FailureListener onFailure) override {
        return repository_.watchCallHistory(accountId, std::move(onList), std::move(onFailure));
    }

private:
    AppDataRepository& repository_;
};

// Borrows the queue manager. Destroying the adapter neither stops nor disposes the manager; that
// takes an explicit call.
class QueueAdapter final : public SessionQueue {
public:
    explicit QueueAdapter(QueueSessionManager& queue) : queue_(queue) {}

    // Hands out a reference rather than a snapshot, so a caller that compares the state before and
    // after a change has to copy it first.
    const QueueState& state() const override { return queue_.state(); }
    // The id comes from the manager and goes back to it unchanged in `removeListener`. The adapter
    // does not remember ids, so whoever adds a listener has to remove it; dropping the adapter
    // does not.
    int addListener(std::function<void()> listener) override {
        return queue_.addListener(std::move(listener));
    }
    void removeListener(int id) override { queue_.removeListener(id); }
    void start(QString accountId, QString userId) override {
        queue_.start(std::move(accountId), std::move(userId));
    }
    void stop() override { queue_.stop(); }
    void suspend() override { queue_.suspend(); }
    void handleResume() override { queue_.handleResume(); }
    QCoro::Task<bool> command(QueueCommand command) override { return queue_.command(command); }
    // Reaches the manager itself, not just this view of it, so others that hold the same manager
    // are affected too.
    void dispose() override { queue_.dispose(); }

private:
    QueueSessionManager& queue_;
};

// Borrows the three-way controller. `stopSession` is the one asynchronous step: its task has to be
// awaited to know that the session has ended or why it failed.
class ThreeWayAdapter final : public SessionThreeWay {
public:
    explicit ThreeWayAdapter(ThreeWayController& threeWay) : threeWay_(threeWay) {}

    // The order is account, device, user. All three are QString, so a wrong order would compile.
    void configure(QString accountId, QString deviceId, QString userId) override {
        threeWay_.configure(std::move(accountId), std::move(deviceId), std::move(userId));
    }
    QCoro::Task<> stopSession() override { return threeWay_.stopSession(); }
    void dispose() override { threeWay_.dispose(); }

private:
    ThreeWayController& threeWay_;
};

// Borrows the avatar controller and passes it the session, or the lack of one.
class AvatarsAdapter final : public SessionAvatars {
public:
    explicit AvatarsAdapter(AvatarController& avatars) : avatars_(avatars) {}

    // An empty optional is passed on as it is, so the controller is told when there is no session,
    // not just when there is a new one.
    void setSession(std::optional<UserSession> session) override {
        avatars_.setSession(std::move(session));
    }
    void dispose() override { avatars_.dispose(); }

private:
    AvatarController& avatars_;
};

// Borrows the contacts controller. Preferences are read at once through `companyPreference`, while
// loading and toggling them are tasks.
class CloudContactsAdapter final : public SessionCloudContacts {
public:
    explicit CloudContactsAdapter(CloudContactsController& contacts) : contacts_(contacts) {}

    void setSession(std::optional<UserSession> session) override {
        contacts_.setSession(std::move(session));
    }
    QCoro::Task<> loadCompanyPreferences() override { return contacts_.loadCompanyPreferences(); }
    ContactPreference companyPreference(const QString& userId) const override {
        return contacts_.companyPreference(userId);
    }
    // The id is taken by value and moved on, because the task may still be running when the
    // caller's own string is gone. `companyPreference` answers before it returns and can borrow
    // its argument.
    QCoro::Task<bool> toggleCompanyPreference(QString userId,
                                              ContactPreferenceField field) override {
        return contacts_.toggleCompanyPreference(std::move(userId), field);
    }
    int addListener(std::function<void()> listener) override {
        return contacts_.addListener(std::move(listener));
    }
    void removeListener(int id) override { contacts_.removeListener(id); }
    void dispose() override { contacts_.dispose(); }

private:
    CloudContactsController& contacts_;
};

// Unlike the other adapters, this one owns what it wraps: the resolver is destroyed with it, so
// anything that holds a plain reference to the same resolver has to be gone by then.
class CallerIdentityAdapter final : public SessionCallerIdentity {
public:
    explicit CallerIdentityAdapter(std::unique_ptr<CallerIdentityResolver> resolver)
        : resolver_(std::move(resolver)) {}

    // Passed on without a move. QList shares its data implicitly, so this costs at most a shared
    // handle, not a copy of the contacts.
    void setLocalContacts(QList<Contact> contacts) override {
        resolver_->setLocalContacts(contacts);
    }
    CallerIdentity display(const QString& number, const QString& name) const override {
        return resolver_->display(number, name);
    }
    // May come back empty, where `display` gives an identity in every case and also takes the name
    // to go with the number.
    std::optional<CallerIdentity> match(const QString& number) const override {
        return resolver_->match(number);
    }
    // The task carries no identity; one is read through `display` or `match`.
    QCoro::Task<> resolve(QString number) override { return resolver_->resolve(std::move(number)); }
    int addListener(std::function<void()> listener) override {
        return resolver_->addListener(std::move(listener));
    }
    void removeListener(int id) override { resolver_->removeListener(id); }
    void dispose() override { resolver_->dispose(); }

private:
    std::unique_ptr<CallerIdentityResolver> resolver_;
};

}  // namespace

// The adapter classes are local to this source, so these functions are how other code obtains one.
// The caller owns the adapter, not the repository behind it.
std::unique_ptr<SessionRepository> adaptRepository(AppDataRepository& repository) {
    return std::make_unique<RepositoryAdapter>(repository);
}

std::unique_ptr<SessionQueue> adaptQueue(QueueSessionManager& queue) {
    return std::make_unique<QueueAdapter>(queue);
}

std::unique_ptr<SessionThreeWay> adaptThreeWay(ThreeWayController& threeWay) {
    return std::make_unique<ThreeWayAdapter>(threeWay);
}

std::unique_ptr<SessionAvatars> adaptAvatars(AvatarController& avatars) {
    return std::make_unique<AvatarsAdapter>(avatars);
}

std::unique_ptr<SessionCloudContacts> adaptCloudContacts(CloudContactsController& contacts) {
    return std::make_unique<CloudContactsAdapter>(contacts);
}

// Takes the pointer over, so a caller that still needs the resolver has to keep a reference from
// before the call. The resolver must not be null, since the adapter's methods dereference it
// directly.
std::unique_ptr<SessionCallerIdentity> adaptCallerIdentity(
    std::unique_ptr<CallerIdentityResolver> resolver) {
    return std::make_unique<CallerIdentityAdapter>(std::move(resolver));
}

}  // namespace nembra
