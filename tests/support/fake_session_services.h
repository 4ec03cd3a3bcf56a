/*
 * Stands in for everything the session works with, so a test can script results and check the
 * order of calls across services. The fakes hold a reference to one SessionScript, which must
 * outlive them, and most of their methods pass through it before they do anything else. note()
 * serves plain calls and enter() awaited ones; both log the name and can throw. Results come from
 * public fields, and effects such as saved values are stored in fields only after the script let
 * the call through. FakeListeners keeps the callbacks of those fakes that can notify.
 */
#pragma once

#include <QHash>
#include <QSet>
#include <map>
#include <stdexcept>
#include <vector>

#include "lib/core/async/async_outcome.h"
#include "lib/features/session/application/session_collaborators.h"
#include "lib/features/session/domain/desktop_power_event.h"

namespace nembra::testing {

// The fakes return copies of their fields: a task moves from the lvalue it is given.
//
// What the session's fakes share: one log of the calls they received, in order ("repository.
// signOut", "queue.stop", …), the calls that fail, and the calls that wait until released.
class SessionScript {
public:
    // Holds calls that later failed or are still waiting, too, because names are logged before
    // anything else happens.
    std::vector<QString> calls;
    // Names stay in the set after a failure, so a call fails each time until the test removes its
    // name.
    QSet<QString> failing;

    // The call waits at its start until release(name).
    void hold(const QString& name) { held_.insert(name, AsyncDone()); }
    void release(const QString& name) {
        if (const auto found = held_.find(name); found != held_.end()) {
            // The gate is copied and its entry removed before it is resolved, so code woken by the
            // resolve can hold the same name again without losing the new entry. Releasing a name
            // that is not held does nothing.
            AsyncDone gate = found.value();
            held_.erase(found);
            gate.resolve({});
        }
    }
    bool isHeld(const QString& name) const { return held_.contains(name); }

    // Matches the whole name, so calls logged with a suffix, such as
    // "threeWay.configure:device-1", must be counted with it.
    int count(const QString& name) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), name));
    }

    // Records a call that does no waiting; throws when it is set to fail.
    void note(const QString& name) {
        calls.push_back(name);
        if (failing.contains(name)) {
            throw std::runtime_error((name + QStringLiteral(" failed")).toStdString());
        }
    }
    // Records an awaited call: waits while held, then fails when set to.
    QCoro::Task<> enter(QString name) {
        calls.push_back(name);
        if (const auto found = held_.find(name); found != held_.end()) {
            // A copy, since release() erases the entry while this call is still waiting on it.
            const AsyncDone gate = found.value();
            co_await gate;
        }
        // Checked after the wait, so a test can hold a call, decide that it fails while it is
        // pending, and then release it. The exception reaches whoever awaits the task.
        if (failing.contains(name)) {
            throw std::runtime_error((name + QStringLiteral(" failed")).toStdString());
        }
    }

private:
    QHash<QString, AsyncDone> held_;
};

// Pass std::nullopt as the realm to get a session without one; the other fields are fixed.
inline UserSession sampleSession(
    const QString& userId = QStringLiteral("user-1"),
    std::optional<QString> realm = QStringLiteral("pbx.example.test")) {
    return UserSession({.userId = userId,
                        .accountId = QStringLiteral("account-1"),
                        .accountName = QStringLiteral("acme"),
                        .username = QStringLiteral("ada"),
                        .firstName = QStringLiteral("Ada"),
                        .lastName = QStringLiteral("Lovelace"),
                        .realm = std::move(realm)});
}

// An empty handle: destroying it unregisters nothing, so a contacts listener stays in
// contactListeners after its watch is gone.
class FakeQueryWatch final : public QueryWatch {};

// The account's data, scripted: what each call yields is a field the test sets.
class FakeSessionRepository final : public SessionRepository {
public:
    explicit FakeSessionRepository(SessionScript& script) : script_(script) {}

    // Empty by default, so restoreSession() finds no session unless the test sets one.
    std::optional<UserSession> savedSession;
    UserSession signedInSession = sampleSession();
    AppAppearance appearance = AppAppearance::automatic;
    AudioDevicePreferences audioDevices{{}};
    std::optional<RememberedLoginIdentity> remembered;
    // When empty, synchronize() reports the session it was given.
    std::optional<SessionSyncReport> syncReport;
    // An exception of the test's choice for synchronize(), for cases where the type matters; the
    // script's own failures are plain std::runtime_error. It stays set and is thrown on each call.
    std::exception_ptr syncFailure;
    std::optional<DeviceSecret> deviceSecret =
        DeviceSecret({QStringLiteral("device-1"), QStringLiteral("SipUser"), QStringLiteral("pw")});
    VoicemailDetails voicemailDetails{{}};
    std::vector<std::pair<QString, QString>> savedCalls;  // call id, name
    QStringList savedMicrophones;
    QStringList savedSpeakers;
    // The latest contacts listener by account id. A test calls an entry to deliver a list as if
    // the stored contacts had changed.
    std::map<QString, std::function<void(const QList<Contact>&)>> contactListeners;

    // Credentials are ignored: the outcome depends on the script and signedInSession alone.
    QCoro::Task<UserSession> signIn(LoginCredentials, bool) override {
        co_await script_.enter(QStringLiteral("repository.signIn"));
        co_return UserSession(signedInSession);
    }
    QCoro::Task<std::optional<UserSession>> restoreSession() override {
        co_await script_.enter(QStringLiteral("repository.restoreSession"));
        co_return std::optional<UserSession>(savedSession);
    }
    QCoro::Task<> signOut() override {
        co_await script_.enter(QStringLiteral("repository.signOut"));
    }
    void invalidateAuthentication() override {
        script_.note(QStringLiteral("repository.invalidateAuthentication"));
    }
    QCoro::Task<SessionSyncReport> synchronize(UserSession session) override {
        co_await script_.enter(QStringLiteral("repository.synchronize"));
        // The script's failure comes first, then syncFailure, then the report. A name in failing
        // therefore hides syncFailure.
        if (syncFailure) {
            std::rethrow_exception(syncFailure);
        }
        co_return syncReport.value_or(SessionSyncReport{session, {}});
    }
    QCoro::Task<> selectDevice(bool, UserDevice, UserSession) override {
        co_await script_.enter(QStringLiteral("repository.selectDevice"));
    }
    QCoro::Task<std::optional<DeviceSecret>> loadDeviceSecret(UserSession) override {
        co_await script_.enter(QStringLiteral("repository.loadDeviceSecret"));
        co_return std::optional<DeviceSecret>(deviceSecret);
    }
    QCoro::Task<VoicemailDetails> loadVoicemailDetails(QString, UserSession) override {
        co_await script_.enter(QStringLiteral("repository.loadVoicemailDetails"));
        co_return VoicemailDetails(voicemailDetails);
    }
    QCoro::Task<> updateVoicemailFolder(QString, QString, UserSession) override {
        co_await script_.enter(QStringLiteral("repository.updateVoicemailFolder"));
    }
    QCoro::Task<> deleteVoicemail(QString, UserSession) override {
        co_await script_.enter(QStringLiteral("repository.deleteVoicemail"));
    }
    // The result is built from the session passed in; signedInSession and savedSession keep their
    // old values.
    QCoro::Task<UserSession> setDnd(bool enabled, UserSession session) override {
        co_await script_.enter(QStringLiteral("repository.setDnd"));
        co_return session.copyWith({.dndEnabled = enabled});
    }
    QCoro::Task<UserSession> setCallerId(QString number, UserSession session) override {
        co_await script_.enter(QStringLiteral("repository.setCallerId"));
        co_return session.copyWith({.callerIdNumber = number});
    }
    QCoro::Task<> saveCompletedCall(QString, CompletedVoiceCall call, QString name) override {
        co_await script_.enter(QStringLiteral("repository.saveCompletedCall"));
        // Reached only when the script let the call through, so a failed save leaves no entry.
        savedCalls.emplace_back(call.id(), name);
    }
    QCoro::Task<AppAppearance> loadAppearance() override {
        co_await script_.enter(QStringLiteral("repository.loadAppearance"));
        co_return AppAppearance(appearance);
    }
    QCoro::Task<> saveAppearance(AppAppearance value) override {
        co_await script_.enter(QStringLiteral("repository.saveAppearance"));
        // Written back to the field that loadAppearance() reads, so a later load returns the saved
        // value.
        appearance = value;
    }
    QCoro::Task<AudioDevicePreferences> loadAudioDevicePreferences() override {
        co_await script_.enter(QStringLiteral("repository.loadAudioDevicePreferences"));
        co_return AudioDevicePreferences(audioDevices);
    }
    // Only records the id. Unlike the appearance, audioDevices stays as it was, and a later load
    // does not show the change. The microphone method works the same way.
    QCoro::Task<> saveSpeakerPreference(QString id) override {
        co_await script_.enter(QStringLiteral("repository.saveSpeakerPreference"));
        savedSpeakers.append(id);
    }
    QCoro::Task<> saveMicrophonePreference(QString id) override {
        co_await script_.enter(QStringLiteral("repository.saveMicrophonePreference"));
        savedMicrophones.append(id);
    }
    QCoro::Task<std::optional<RememberedLoginIdentity>> loadRememberedLogin() override {
        co_await script_.enter(QStringLiteral("repository.loadRememberedLogin"));
        co_return std::optional<RememberedLoginIdentity>(remembered);
    }
    QCoro::Task<> clearRememberedLogin() override {
        co_await script_.enter(QStringLiteral("repository.clearRememberedLogin"));
        // A clear that fails in the script keeps the remembered identity.
        remembered.reset();
    }
    QCoro::Task<PasswordRecoveryResult> requestPasswordRecovery(QString, QString) override {
        co_await script_.enter(QStringLiteral("repository.requestPasswordRecovery"));
        co_return PasswordRecoveryResult{};
    }
    std::unique_ptr<QueryWatch> watchContacts(const QString& accountId,
                                              Listener<QList<Contact>> onList,
                                              FailureListener) override {
        // A second watch on the same account replaces the first listener. The failure listener is
        // dropped, so a test cannot report a failed watch.
        contactListeners[accountId] = std::move(onList);
        return std::make_unique<FakeQueryWatch>();
    }
    // This watch and the two below discard their listeners and are not logged, so nothing can be
    // delivered through them.
    std::unique_ptr<QueryWatch> watchDevices(const QString&, Listener<QList<UserDevice>>,
                                             FailureListener) override {
        return std::make_unique<FakeQueryWatch>();
    }
    std::unique_ptr<QueryWatch> watchVoicemails(const QString&, Listener<QList<VoicemailMessage>>,
                                                FailureListener) override {
        return std::make_unique<FakeQueryWatch>();
    }
    std::unique_ptr<QueryWatch> watchCallHistory(const QString&, Listener<QList<RecentCall>>,
                                                 FailureListener) override {
        return std::make_unique<FakeQueryWatch>();
    }

private:
    SessionScript& script_;
};

// Listeners by id, for the fakes that notify.
class FakeListeners {
public:
    int add(std::function<void()> listener) {
        // Ids start at 1 and are not reused after a removal, so a stale id cannot remove a later
        // listener.
        listeners_.emplace(++lastId_, std::move(listener));
        return lastId_;
    }
    void remove(int id) { listeners_.erase(id); }
    void notify() {
        // Iterates over a copy because a listener may add or remove listeners while it runs. One
        // removed during the round is still called in it, and one added waits for the next
        // notify(). The map is ordered by id, so listeners run in the order they were added.
        const auto snapshot = listeners_;
        for (const auto& [id, listener] : snapshot) {
            listener();
        }
    }
    // Lets a test check that listeners were removed again.
    std::size_t size() const { return listeners_.size(); }

private:
    std::map<int, std::function<void()>> listeners_;
    int lastId_ = 0;
};

// Lifecycle calls go to the script's log, while commands are kept apart with their arguments.
// Listeners run only when the test calls listeners.notify().
class FakeSessionQueue final : public SessionQueue {
public:
    explicit FakeSessionQueue(SessionScript& script) : script_(script) {}
    std::vector<QueueCommand> commands;
    FakeListeners listeners;

    // The state stays default-constructed, so listeners read the same value on each notification.
    const QueueState& state() const override { return state_; }
    int addListener(std::function<void()> listener) override {
        return listeners.add(std::move(listener));
    }
    void removeListener(int id) override { listeners.remove(id); }
    void start(QString, QString) override { script_.note(QStringLiteral("queue.start")); }
    void stop() override { script_.note(QStringLiteral("queue.stop")); }
    void suspend() override { script_.note(QStringLiteral("queue.suspend")); }
    void handleResume() override { script_.note(QStringLiteral("queue.handleResume")); }
    // Accepts every command; it bypasses the script, so it can be neither held nor made to fail
    // there.
    QCoro::Task<bool> command(QueueCommand command) override {
        commands.push_back(command);
        co_return true;
    }
    void dispose() override { script_.note(QStringLiteral("queue.dispose")); }

private:
    SessionScript& script_;
    QueueState state_;
};

class FakeSessionThreeWay final : public SessionThreeWay {
public:
    explicit FakeSessionThreeWay(SessionScript& script) : script_(script) {}
    void configure(QString, QString deviceId, QString) override {
        // The device id is part of the logged name, so a test sees which device was configured. To
        // make the call fail, failing must hold the full text, for example
        // "threeWay.configure:device-1".
        script_.note(QStringLiteral("threeWay.configure:") + deviceId);
    }
    QCoro::Task<> stopSession() override {
        co_await script_.enter(QStringLiteral("threeWay.stopSession"));
    }
    void dispose() override { script_.note(QStringLiteral("threeWay.dispose")); }

private:
    SessionScript& script_;
};

class FakeSessionAvatars final : public SessionAvatars {
public:
    explicit FakeSessionAvatars(SessionScript& script) : script_(script) {}
    void setSession(std::optional<UserSession> session) override {
        // Setting and clearing get separate names, so a test can tell sign-in from sign-out in the
        // log without looking at arguments.
        script_.note(session ? QStringLiteral("avatars.setSession")
                             : QStringLiteral("avatars.clearSession"));
    }
    void dispose() override { script_.note(QStringLiteral("avatars.dispose")); }

private:
    SessionScript& script_;
};

class FakeSessionCloudContacts final : public SessionCloudContacts {
public:
    explicit FakeSessionCloudContacts(SessionScript& script) : script_(script) {}
    QHash<QString, ContactPreference> preferences;
    // Requested toggles in order. They do not change preferences, which only the test edits.
    std::vector<std::pair<QString, ContactPreferenceField>> toggles;
    FakeListeners listeners;

    void setSession(std::optional<UserSession> session) override {
        script_.note(session ? QStringLiteral("cloudContacts.setSession")
                             : QStringLiteral("cloudContacts.clearSession"));
    }
    QCoro::Task<> loadCompanyPreferences() override {
        // Uses note() inside a coroutine: the call cannot be held, and a scripted failure surfaces
        // when the task is awaited.
        script_.note(QStringLiteral("cloudContacts.loadCompanyPreferences"));
        co_return;
    }
    ContactPreference companyPreference(const QString& userId) const override {
        // An unknown user gets a default-constructed preference.
        return preferences.value(userId);
    }
    QCoro::Task<bool> toggleCompanyPreference(QString userId,
                                              ContactPreferenceField field) override {
        toggles.emplace_back(userId, field);
        co_return true;
    }
    int addListener(std::function<void()> listener) override {
        return listeners.add(std::move(listener));
    }
    void removeListener(int id) override { listeners.remove(id); }
    void dispose() override { script_.note(QStringLiteral("cloudContacts.dispose")); }

private:
    SessionScript& script_;
};

// Names numbers from `known`; `resolve` moves a number from `cloud` into `known`.
class FakeCallerIdentity final : public SessionCallerIdentity {
public:
    explicit FakeCallerIdentity(SessionScript& script) : script_(script) {}
    QHash<QString, QString> known;
    QHash<QString, QString> cloud;
    // The last contacts passed in. They are kept for inspection and play no part in match() or
    // display().
    QList<Contact> localContacts;
    FakeListeners listeners;

    void setLocalContacts(QList<Contact> contacts) override {
        // Logged before the assignment, so a scripted failure leaves the previous contacts in
        // place.
        script_.note(contacts.isEmpty() ? QStringLiteral("callerIdentity.clearLocalContacts")
                                        : QStringLiteral("callerIdentity.setLocalContacts"));
        localContacts = contacts;
    }
    CallerIdentity display(const QString& number, const QString& name) const override {
        // A known number wins over the name supplied with the call. Otherwise the trimmed name is
        // used, then the number, then "Unknown": number "100" with name " Ada " shows "Ada", and
        // with a blank name it shows "100".
        if (const auto identity = match(number)) {
            return *identity;
        }
        const QString trimmed = name.trimmed();
        return CallerIdentity{.name = !trimmed.isEmpty()  ? trimmed
                                      : !number.isEmpty() ? number
                                                          : QStringLiteral("Unknown")};
    }
    std::optional<CallerIdentity> match(const QString& number) const override {
        // Numbers are compared as exact strings, without normalizing, so "+1 55" and "+155" are
        // different entries.
        if (known.contains(number)) {
            return CallerIdentity{.name = known.value(number),
                                  .source = CallerIdentitySource::local};
        }
        return std::nullopt;
    }
    QCoro::Task<> resolve(QString number) override {
        if (cloud.contains(number)) {
            // The entry also stays in cloud. Listeners are not told; a test that needs the change
            // announced calls listeners.notify() itself. A number missing from cloud changes
            // nothing.
            known.insert(number, cloud.value(number));
        }
        co_return;
    }
    int addListener(std::function<void()> listener) override {
        return listeners.add(std::move(listener));
    }
    void removeListener(int id) override { listeners.remove(id); }
    void dispose() override { script_.note(QStringLiteral("callerIdentity.dispose")); }

private:
    SessionScript& script_;
};

// Does no supervising of its own; the log shows when the session starts, stops or prompts it.
class FakeVoiceSupervision final : public VoiceSupervision {
public:
    explicit FakeVoiceSupervision(SessionScript& script) : script_(script) {}
    void start() override { script_.note(QStringLiteral("supervisor.start")); }
    void stop() override { script_.note(QStringLiteral("supervisor.stop")); }
    void reevaluate() override { script_.note(QStringLiteral("supervisor.reevaluate")); }
    void handleSleep() override { script_.note(QStringLiteral("supervisor.handleSleep")); }
    void handleWake() override { script_.note(QStringLiteral("supervisor.handleWake")); }
    void dispose() override { script_.note(QStringLiteral("supervisor.dispose")); }

private:
    SessionScript& script_;
};

// Lets a test play the operating system: send() passes an event straight to the subscribed
// listener, or drops it when there is none.
class FakePowerEventSource final : public DesktopPowerEventSource {
public:
    explicit FakePowerEventSource(SessionScript& script) : script_(script) {}

    QCoro::Task<> initialize() override {
        co_await script_.enter(QStringLiteral("powerEvents.initialize"));
    }
    std::unique_ptr<Subscription> subscribe(Listener listener) override {
        // There is a single slot, so a new subscription replaces the listener of the previous one.
        listener_ = std::move(listener);
        return std::make_unique<Handle>(this);
    }
    void dispose() override { script_.note(QStringLiteral("powerEvents.dispose")); }
    void send(DesktopPowerEvent event) {
        if (listener_) {
            listener_(event);
        }
    }

private:
    class Handle final : public Subscription {
    public:
        explicit Handle(FakePowerEventSource* source) : source_(source) {}
        // Dropping the subscription empties the slot, after which send() does nothing. The handle
        // points back at the source, so it must be destroyed first.
        ~Handle() override { source_->listener_ = nullptr; }

    private:
        FakePowerEventSource* source_;
    };

    SessionScript& script_;
    Listener listener_;
};

}  // namespace nembra::testing
