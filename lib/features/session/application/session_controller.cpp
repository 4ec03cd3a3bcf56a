/*
 * Carries one account from restore or sign-in to sign-out and passes on what the services and
 * caches report. Both initialize and signIn go through adoptSession, which points the contact,
 * avatar and queue services at the account and opens the cached-data watches; the watch callbacks
 * replace the lists that the getters read and then notify listeners. Account changes asked for by
 * the screens mostly pass through enqueue, which ties each to the session it was asked for. Two
 * counters guard work that resumes after a wait: sessionGeneration_ rises on sign-out and
 * disposal, signInAttempt_ on each sign-in and cancellation.
 */
#include "lib/features/session/application/session_controller.h"

#include <QSet>
#include <algorithm>
#include <stdexcept>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/features/account/domain/kazoo_api_exception.h"
#include "lib/features/session/application/failure_text.h"

namespace nembra {

// services_ holds references, so the services must outlive the controller.
SessionController::SessionController(SessionControllerServices services,
                                     SessionControllerEnvironment env)
    : services_(services), env_(std::move(env)) {
    callerIdentity_ = env_.makeCallerIdentity(services_.cloudContacts);
    // Notifications that arrive while dispose is taking the services down, or afterwards, stop at
    // this flag.
    const auto notifyUnlessDisposed = [this] {
        if (!disposed_) {
            notifyListeners();
        }
    };
    identityListener_ = callerIdentity_->addListener(notifyUnlessDisposed);
    cloudListener_ = services_.cloudContacts.addListener(notifyUnlessDisposed);
    queueListener_ = services_.queue.addListener(notifyUnlessDisposed);
    voiceStateSubscription_ =
        services_.voiceService.addStateListener([this] { voiceStateChanged(); });
    voiceCallSubscription_ = services_.voiceService.addCompletedCallListener(
        [this](const CompletedVoiceCall& call) { completedVoiceCall(call); });
    supervisor_ = env_.makeSupervisor(services_.voiceService, services_.network);
    powerEventSubscription_ = services_.powerEvents.subscribe(
        [this](DesktopPowerEvent event) { powerEventChanged(event); });
}

SessionController::~SessionController() {
    // Does nothing more if dispose was already called, since dispose returns at once the second
    // time.
    dispose();
}

// --- What the views read ----------------------------------------------------------------------

const VoiceState& SessionController::voiceState() const {
    return services_.voiceService.state();
}

VoiceConnectionPhase SessionController::voiceConnectionPhase() const {
    return voiceState().connectionPhase();
}

bool SessionController::isSipRegistered() const {
    return voiceState().connectionUsable();
}

std::optional<QString> SessionController::sipError() const {
    // A set-up failure hides the registration error; the result is empty only when neither is
    // present.
    return voiceSetupError_ ? voiceSetupError_ : voiceState().registrationError();
}

const QueueState& SessionController::queueState() const {
    return services_.queue.state();
}

int SessionController::unreadVoicemailCount() const {
    return static_cast<int>(
        std::count_if(voicemails_.begin(), voicemails_.end(), [](const VoicemailMessage& m) {
            // Both folder names count as unread: messages in "new", "saved" and "unread" give 2.
            return m.folder() == QLatin1String("new") || m.folder() == QLatin1String("unread");
        }));
}

QList<Contact> SessionController::contacts() const {
    // Merging happens on each read, so a presence or preference change needs only a notification
    // and contacts_ stays as the cache delivered it.
    const QHash<QString, Presence> presence = services_.voiceService.contactPresence();
    QList<Contact> merged;
    merged.reserve(contacts_.size());
    for (const Contact& contact : contacts_) {
        const ContactPreference preference =
            services_.cloudContacts.companyPreference(contact.id());
        // Presence and both flags come from the live sources, not from the cached contact; an
        // extension without a presence entry gets unknown.
        merged.append(Contact({.id = contact.id(),
                               .name = contact.name(),
                               .extension = contact.extension(),
                               .initials = contact.initials(),
                               .email = contact.email(),
                               .presence = presence.value(contact.extension(), Presence::unknown),
                               .isFavorite = preference.favorite,
                               .isHidden = preference.hidden}));
    }
    return merged;
}

QList<RecentCall> SessionController::recentCalls() const {
    QList<RecentCall> named;
    named.reserve(recentCalls_.size());
    for (const RecentCall& row : recentCalls_) {
        // The name is looked up on each read, so a contact renamed later also renames older calls.
        const CallerIdentity identity = callerIdentity_->display(row.extension(), row.name());
        // The initials come from the identity so that they match the name shown. The company falls
        // back to the one stored with the call when the identity has none.
        named.append(
            RecentCall({.id = row.id(),
                        .type = row.type(),
                        .name = identity.name,
                        .extension = row.extension(),
                        .duration = row.duration(),
                        .when = row.when(),
                        .initials = identity.initials(),
                        .company = identity.company.isEmpty() ? row.company() : identity.company}));
    }
    return named;
}

// --- Start, sign-in and sign-out ----------------------------------------------------------------

QCoro::Task<> SessionController::initialize() {
    // All four start before the first is awaited.
    auto restoring = services_.repository.restoreSession();
    // A QCoro task begins running when it is called, so these reads overlap instead of adding up
    // their waits.
    auto appearance = services_.repository.loadAppearance();
    auto preferences = services_.repository.loadAudioDevicePreferences();
    auto remembered = services_.repository.loadRememberedLogin();
    const std::optional<UserSession> session = co_await std::move(restoring);
    appearance_ = co_await std::move(appearance);
    const AudioDevicePreferences devices = co_await std::move(preferences);
    rememberedLogin_ = co_await std::move(remembered);
    // The device choices are taken over before the session is checked, so they are also in place
    // when nobody is signed in.
    speakerId_ = devices.speakerId();
    microphoneId_ = devices.microphoneId();
    if (!session) {
        status_ = SessionStatus::signedOut;
        notifyListeners();
        co_return;
    }
    // Registered before adoptSession, so the log redactor knows these values before the services
    // start working with them.
    registerSecrets(*session);
    adoptSession(*session);
    status_ = SessionStatus::signedIn;
    notifyListeners();
    // Neither task is awaited: initialize can finish while voice set-up and the first
    // synchronisation are still running.
    scheduleVoiceConfiguration(*session);
    synchronize();
}

QCoro::Task<> SessionController::signIn(LoginCredentials credentials, bool rememberMe) {
    // The password reaches the redactor before anything about this attempt is recorded.
    env_.log.redactor().registerSecrets({credentials.password()});
    env_.journal.record(DiagnosticEvent::authentication, {.result = DiagnosticResult::started});
    status_ = SessionStatus::signingIn;
    syncMessage_.reset();
    notifyListeners();
    // Each attempt keeps its own number. If this one is 1 and cancelSignIn raises the counter to
    // 2, the comparison after the wait fails and the answer is dropped.
    const qint64 attempt = ++signInAttempt_;
    std::exception_ptr failure;
    std::optional<UserSession> session;
    try {
        session = co_await services_.repository.signIn(credentials, rememberMe);
        // The exception thrown here lands in the catch below and is passed on without touching the
        // status.
        if (attempt != signInAttempt_) {
            co_await discardCancelledSignIn();
            throw SignInCancelled();
        }
        // Cleared first, so signing in without rememberMe also forgets the identity of an earlier
        // login.
        rememberedLogin_.reset();
        if (rememberMe) {
            rememberedLogin_ = RememberedLoginIdentity(
                {credentials.username().trimmed(), credentials.accountName().trimmed()});
        }
        env_.journal.record(DiagnosticEvent::authentication,
                            {.result = DiagnosticResult::succeeded});
        registerSecrets(*session);
        adoptSession(*session);
        // Set before voice set-up and synchronisation begin, because isCurrentSession and enqueue
        // accept only signedIn.
        status_ = SessionStatus::signedIn;
        notifyListeners();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && attempt != signInAttempt_) {
        // Cancelled, or overtaken by a newer sign-in: the status is no longer this one's.
        std::rethrow_exception(failure);
    }
    // Only the latest attempt gets here, so it may put the status back to signedOut before its
    // caller sees the failure.
    if (failure) {
        warn(QStringLiteral("session_controller.signIn"), failure);
        env_.journal.record(DiagnosticEvent::authentication, {.result = DiagnosticResult::failed});
        status_ = SessionStatus::signedOut;
        notifyListeners();
        std::rethrow_exception(failure);
    }
    // session holds a value here, because each failure has already left the function.
    scheduleVoiceConfiguration(*session);
    synchronize();
}

QCoro::Task<> SessionController::discardCancelledSignIn() {
    // The answer came before the cancellation reached it, so the session was saved; unless a
    // newer sign-in has begun meanwhile, what it saved goes, or the next start would restore it.
    if (status_ != SessionStatus::signedOut) {
        // signingIn or signedIn belongs to a newer attempt, and signing out now would discard what
        // that attempt saved.
        co_return;
    }
    try {
        co_await services_.repository.signOut();
    } catch (...) {
        // Only logged, so the caller still receives SignInCancelled and not an error from the
        // clean-up.
        warn(QStringLiteral("session_controller.cancelSignIn"), std::current_exception());
    }
}

void SessionController::cancelSignIn() {
    // Once the status is signedIn a late cancel has no effect; ending that session is the task of
    // signOut.
    if (status_ != SessionStatus::signingIn) {
        return;
    }
    // Raised before the repository is told, so a request that ends because of that call already
    // counts as stale.
    ++signInAttempt_;
    // The running request's answer is stale from now on, whenever it arrives.
    services_.repository.invalidateAuthentication();
    env_.log.write(LogSeverity::info, LogSource::auth, QStringLiteral("Sign-in cancelled"));
    env_.journal.record(DiagnosticEvent::authentication, {.result = DiagnosticResult::failed});
    status_ = SessionStatus::signedOut;
    notifyListeners();
}

QCoro::Task<> SessionController::signOut() {
    // A local copy is awaited, because settleWhenDone empties the member before it settles the
    // outcome.
    std::optional<AsyncOutcome<std::monostate>> running = signOutOperation_;
    if (!running) {
        running = AsyncOutcome<std::monostate>();
        // The mark must be set before performSignOut is called: that coroutine runs at once up to
        // its first wait, and settleWhenDone reads the mark as soon as it starts.
        signOutOperation_ = running;
        settleWhenDone(signOutOperation_, performSignOut(), [] {});
    }
    co_await *running;
}

QCoro::Task<> SessionController::settleWhenDone(std::optional<AsyncOutcome<std::monostate>>& mark,
                                                QCoro::Task<> work,
                                                std::function<void()> afterClearing) {
    // Copied before the work is awaited, because the mark can be cleared or given to a newer run
    // meanwhile.
    const AsyncOutcome<std::monostate> outcome = *mark;
    std::exception_ptr failure;
    try {
        co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    // A mark that no longer names this run is left alone and afterClearing is skipped, but the
    // outcome is settled either way, so nobody waiting on it is left hanging.
    if (mark && mark->sameAs(outcome)) {
        mark.reset();
        afterClearing();
    }
    // Settled after the mark is cleared, so a caller that resumes and asks again starts a new run
    // and does not join the finished one.
    AsyncOutcome<std::monostate> settling = outcome;
    if (failure) {
        settling.fail(failure);
    } else {
        settling.resolve({});
    }
}

QCoro::Task<> SessionController::performSignOut() {
    std::exception_ptr firstFailure;
    // Each failure is logged, but only the first is kept for the callers; the later ones are often
    // consequences of it.
    const auto failed = [this, &firstFailure](std::exception_ptr failure) {
        env_.log.error(LogSource::auth, QStringLiteral("session_controller._performSignOut"),
                       failure);
        if (!firstFailure) {
            firstFailure = failure;
        }
    };
    // For steps without a wait. The awaited steps below carry their own try blocks, because
    // co_await cannot be used inside this plain lambda.
    const auto step = [&failed](const std::function<void()>& run) {
        try {
            run();
        } catch (...) {
            failed(std::current_exception());
        }
    };
    // Comes first, so work suspended under the old number is refused from here on, although
    // session_ stays set until near the end. With 4 captured and 5 current, isCurrentSession
    // returns false.
    ++sessionGeneration_;
    step([this] {
        services_.cloudContacts.setSession(std::nullopt);
        services_.avatars.setSession(std::nullopt);
    });
    step([this] { callerIdentity_->setLocalContacts({}); });
    // Dropping the timer before the first wait keeps a scheduled synchronisation from starting in
    // the middle of the sign-out.
    syncTimer_.reset();
    syncOperation_.reset();
    env_.journal.record(DiagnosticEvent::authentication, {.result = DiagnosticResult::stopped});
    step([this] { services_.queue.stop(); });
    try {
        co_await services_.threeWay.stopSession();
    } catch (...) {
        failed(std::current_exception());
    }
    step([this] { services_.repository.invalidateAuthentication(); });
    lastSynchronizedAt_.reset();
    isSyncing_ = false;
    // Stopped before the voice service disconnects, so the deliberate disconnect happens with
    // supervision off.
    step([this] {
        if (supervisor_) {
            supervisor_->stop();
        }
    });
    configuredVoiceCredentials_.reset();
    try {
        co_await services_.voiceService.disconnect();
    } catch (...) {
        failed(std::current_exception());
    }
    // The watches end before the repository signs out, so changes it makes to the cache are not
    // delivered into the lists.
    step([this] { cancelCachedData(); });
    try {
        co_await services_.repository.signOut();
    } catch (...) {
        failed(std::current_exception());
    }
    // The lists and the status change together before a single notification, so listeners do not
    // see an account that is half cleared.
    session_.reset();
    contacts_.clear();
    devices_.clear();
    voicemails_.clear();
    recentCalls_.clear();
    mediaRoutingApplied_ = false;
    voicemailDetailLoads_.clear();
    syncMessage_.reset();
    status_ = SessionStatus::signedOut;
    notifyListeners();
    // Thrown only once the state is complete: a caller that receives a failure is signed out all
    // the same.
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
}

void SessionController::dispose() {
    if (disposed_) {
        return;
    }
    // Set before anything is released, so that notifications set off by the steps below are
    // ignored and a nested call returns at once.
    disposed_ = true;
    // Each listener is removed before its source is disposed.
    callerIdentity_->removeListener(identityListener_);
    services_.cloudContacts.removeListener(cloudListener_);
    callerIdentity_->dispose();
    services_.avatars.dispose();
    services_.cloudContacts.dispose();
    services_.queue.removeListener(queueListener_);
    services_.queue.dispose();
    services_.threeWay.dispose();
    syncTimer_.reset();
    // Work still waiting on a service finds another generation when it resumes and drops its
    // result.
    ++sessionGeneration_;
    if (supervisor_) {
        supervisor_->dispose();
        supervisor_.reset();
    }
    // Released before the voice service is disposed, so its closing state changes do not reach
    // voiceStateChanged.
    voiceStateSubscription_.reset();
    voiceCallSubscription_.reset();
    powerEventSubscription_.reset();
    services_.powerEvents.dispose();
    services_.voiceService.dispose();
    subscriptions_.clear();
    // Comes last, when the sources that could ask for a notification have been let go.
    disposeNotifier();
}

// Compares ids, not whole sessions, because updateSession replaces session_ with a changed copy:
// after a do-not-disturb change it is still the same session. The generation catches the same user
// signing out and in again, where the ids alone would match.
bool SessionController::isCurrentSession(const UserSession& session, qint64 generation) const {
    return generation == sessionGeneration_ && status_ == SessionStatus::signedIn && session_ &&
           session_->accountId() == session.accountId() && session_->userId() == session.userId();
}

void SessionController::registerSecrets(const UserSession& session) {
    env_.log.redactor().registerSecrets({session.accountId(), session.userId(), session.username(),
                                         session.accountName(), session.displayName()});
}

// Leaves status_ to initialize and signIn, which set it to signedIn straight afterwards.
void SessionController::adoptSession(const UserSession& session) {
    session_ = session;
    services_.cloudContacts.setSession(session);
    services_.avatars.setSession(session);
    listenToCachedData(session.accountId());
    services_.queue.start(session.accountId(), session.userId());
}

void SessionController::listenToCachedData(const QString& accountId) {
    // The previous account's watches go first, so two accounts cannot feed the same lists.
    cancelCachedData();
    // A failing watch is only logged; its list keeps what it last held.
    const auto onFailure = [this](std::exception_ptr failure) {
        env_.log.error(LogSource::storage, QStringLiteral("session_controller.watch"), failure);
    };
    SessionRepository& repository = services_.repository;
    subscriptions_.push_back(repository.watchContacts(
        accountId,
        [this](const QList<Contact>& contacts) {
            // Names and presence are brought up to date before the notification below, so views
            // that read contacts() on it find them ready.
            callerIdentity_->setLocalContacts(contacts);
            QStringList extensions;
            for (const Contact& contact : contacts) {
                extensions.append(contact.extension());
            }
            // The whole list is passed each time, not the difference; without contacts it is
            // empty.
            services_.voiceService.watchPresence(extensions);
            contacts_ = contacts;
            notifyListeners();
        },
        onFailure));
    subscriptions_.push_back(repository.watchDevices(
        accountId,
        [this](const QList<UserDevice>& devices) {
            devices_ = devices;
            notifyListeners();
        },
        onFailure));
    subscriptions_.push_back(repository.watchVoicemails(
        accountId,
        [this](const QList<VoicemailMessage>& voicemails) {
            voicemails_ = voicemails;
            notifyListeners();
        },
        onFailure));
    subscriptions_.push_back(repository.watchCallHistory(
        accountId,
        [this](const QList<RecentCall>& calls) {
            recentCalls_ = calls;
            notifyListeners();
        },
        onFailure));
}

void SessionController::cancelCachedData() {
    // The watches are destroyed when this local goes out of scope, by which time subscriptions_ is
    // already empty, so nothing can reach a half-destroyed entry through the member.
    std::vector<std::unique_ptr<QueryWatch>> cancelled = std::move(subscriptions_);
    subscriptions_.clear();
}

// --- Operations of the screens ------------------------------------------------------------------

QCoro::Task<bool> SessionController::enqueue(Operation operation) {
    // Taken when the operation is asked for, not when its turn comes. One queued under generation
    // 3 returns false if a sign-out has raised it to 4 by then.
    const qint64 generation = sessionGeneration_;
    // Kept as a named local because a coroutine lambda reads its captures from the closure, which
    // must live until the run has ended.
    SerialChain::Step<bool> step = [this, generation, operation]() -> QCoro::Task<bool> {
        if (disposed_ || generation != sessionGeneration_ || status_ != SessionStatus::signedIn) {
            co_return false;
        }
        // A failure passes through to the caller; false is kept for operations that did not run.
        co_await operation();
        co_return true;
    };
    co_return co_await sessionOperations_.run<bool>(step);
}

QCoro::Task<> SessionController::setAppearance(AppAppearance appearance) {
    if (appearance == appearance_) {
        co_return;
    }
    // The new appearance is shown at once, and the old one is kept so that a failed save can bring
    // it back.
    const AppAppearance previous = appearance_;
    appearance_ = appearance;
    notifyListeners();
    std::exception_ptr failure;
    try {
        co_await services_.repository.saveAppearance(appearance);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        warn(QStringLiteral("session_controller.setAppearance"), failure);
        appearance_ = previous;
        notifyListeners();
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> SessionController::setMicrophone(QString deviceId) {
    return changeAudioDevice(AudioDirection::input, std::move(deviceId));
}

QCoro::Task<> SessionController::setSpeaker(QString deviceId) {
    return changeAudioDevice(AudioDirection::output, std::move(deviceId));
}

QCoro::Task<> SessionController::changeAudioDevice(AudioDirection direction, QString deviceId) {
    const bool input = direction == AudioDirection::input;
    // A reference to the member lets one body serve both directions, and it stays valid across the
    // waits as long as the controller lives.
    QString& chosen = input ? microphoneId_ : speakerId_;
    if (deviceId == chosen) {
        co_return;
    }
    // Going from "system" to another device leaves "system" in previous, and the failure branch
    // writes that back.
    const QString previous = std::exchange(chosen, deviceId);
    notifyListeners();
    std::exception_ptr failure;
    try {
        // The voice service is asked first, so a device it refuses is not saved as the preference.
        if (input) {
            co_await services_.voiceService.selectAudioInput(deviceId);
            co_await services_.repository.saveMicrophonePreference(deviceId);
        } else {
            co_await services_.voiceService.selectAudioOutput(deviceId);
            co_await services_.repository.saveSpeakerPreference(deviceId);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        warn(input ? QStringLiteral("session_controller.setMicrophone")
                   : QStringLiteral("session_controller.setSpeaker"),
             failure);
        chosen = previous;
        notifyListeners();
        std::rethrow_exception(failure);
    }
}

QCoro::Task<bool> SessionController::setDnd(bool enabled) {
    // enabled is captured by value because the change runs later, when its turn comes.
    return updateSession([this, enabled](UserSession session) {
        return services_.repository.setDnd(enabled, std::move(session));
    });
}

QCoro::Task<bool> SessionController::setCallerId(QString number) {
    return updateSession([this, number](UserSession session) {
        return services_.repository.setCallerId(number, std::move(session));
    });
}

QCoro::Task<bool> SessionController::updateSession(SessionChange change) {
    return enqueue([this, change = std::move(change)]() -> QCoro::Task<> {
        // The step made by enqueue has just checked for signedIn. A copy is needed because
        // session_ can be reset or replaced during the wait.
        const UserSession session = *session_;
        const qint64 generation = sessionGeneration_;
        const UserSession updated = co_await change(session);
        // An answer for a session that has ended is dropped, yet the operation still completes
        // with true because it did run.
        if (isCurrentSession(session, generation)) {
            session_ = updated;
            notifyListeners();
        }
    });
}

QCoro::Task<bool> SessionController::selectDevice(UserDevice device, bool allowTakeover) {
    return enqueue([this, device, allowTakeover]() -> QCoro::Task<> {
        const UserSession session = *session_;
        const qint64 generation = sessionGeneration_;
        co_await services_.repository.selectDevice(allowTakeover, device, session);
        // Awaited inside the queued operation, so the caller's result covers the voice set-up as
        // well as the device selection.
        const bool configured = co_await scheduleVoiceConfiguration(session);
        // A set-up that did not complete is reported only while the same session is active and
        // there is a text to show; otherwise the operation ends normally.
        if (!configured && isCurrentSession(session, generation) && voiceSetupError_) {
            throw std::runtime_error(voiceSetupError_->toStdString());
        }
    });
}

QCoro::Task<bool> SessionController::deleteVoicemail(QString messageId) {
    return enqueue([this, messageId]() -> QCoro::Task<> {
        // voicemails_ is not edited here; the change reaches the views through the voicemail
        // watch.
        co_await services_.repository.deleteVoicemail(messageId, *session_);
    });
}

QCoro::Task<bool> SessionController::updateVoicemailFolder(QString messageId, QString folder) {
    return enqueue([this, messageId, folder]() -> QCoro::Task<> {
        co_await services_.repository.updateVoicemailFolder(folder, messageId, *session_);
    });
}

QCoro::Task<VoicemailDetails> SessionController::loadVoicemailDetails(QString messageId) {
    if (const auto pending = voicemailDetailLoads_.find(messageId);
        pending != voicemailDetailLoads_.end()) {
        // Copied out of the hash, because the entry can be erased while this caller waits.
        const AsyncOutcome<VoicemailDetails> shared = pending.value();
        co_return co_await shared;
    }
    if (!session_) {
        throw KazooApiException(QStringLiteral("Please sign in to load this voicemail."));
    }
    AsyncOutcome<VoicemailDetails> outcome;
    // Inserted before the load starts: the coroutine below runs at once and might finish without
    // waiting, and its clean-up has to find the entry.
    voicemailDetailLoads_.insert(messageId, outcome);
    // The values are passed as parameters and not captured: parameters are copied into the
    // coroutine frame, while captures would vanish with this temporary lambda at the first wait.
    [](SessionController* self, AsyncOutcome<VoicemailDetails> outcome, QString messageId,
       UserSession session, qint64 generation) -> QCoro::Task<> {
        std::optional<VoicemailDetails> details;
        std::exception_ptr failure;
        try {
            details = co_await self->services_.repository.loadVoicemailDetails(messageId, session);
            // Details that arrive after the session ended become a failure, so one account's
            // voicemail is not handed to the next.
            if (!self->isCurrentSession(session, generation)) {
                throw std::runtime_error("The signed-in session is no longer active.");
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // Sign-out empties the hash and a later session may be loading the same message id; sameAs
        // keeps this run from erasing that newer entry.
        if (const auto entry = self->voicemailDetailLoads_.find(messageId);
            entry != self->voicemailDetailLoads_.end() && entry.value().sameAs(outcome)) {
            self->voicemailDetailLoads_.erase(entry);
        }
        if (failure) {
            outcome.fail(failure);
        } else {
            outcome.resolve(*details);
        }
    }(this, outcome, messageId, *session_, sessionGeneration_);
    // The first caller waits on the shared outcome just like those that join later, so all get the
    // same details or the same failure.
    co_return co_await outcome;
}

QCoro::Task<bool> SessionController::toggleContactFavorite(QString contactId) {
    return toggleContactPreference(std::move(contactId), ContactPreferenceField::favorite);
}

QCoro::Task<bool> SessionController::toggleContactHidden(QString contactId) {
    return toggleContactPreference(std::move(contactId), ContactPreferenceField::hidden);
}

QCoro::Task<bool> SessionController::toggleContactPreference(QString contactId,
                                                             ContactPreferenceField field) {
    const bool known = std::any_of(contacts_.begin(), contacts_.end(),
                                   [&](const Contact& c) { return c.id() == contactId; });
    // An id missing from the cached contacts gives false without asking the service, as does a
    // call without a session.
    if (!session_ || !known) {
        co_return false;
    }
    co_return co_await services_.cloudContacts.toggleCompanyPreference(contactId, field);
}

QCoro::Task<bool> SessionController::setQueueStatus(QString status) {
    // Other texts are rejected before a command is sent; since this is a coroutine, the exception
    // appears when the task is awaited.
    if (status != QLatin1String("ready") && status != QLatin1String("away")) {
        throw std::invalid_argument("Unsupported queue status: " + status.toStdString());
    }
    co_return co_await services_.queue.command(
        status == QLatin1String("ready") ? QueueCommand::ready : QueueCommand::away);
}

QCoro::Task<bool> SessionController::setQueueSession(bool loggedIn) {
    return services_.queue.command(loggedIn ? QueueCommand::login : QueueCommand::logout);
}

QCoro::Task<PasswordRecoveryResult> SessionController::requestPasswordRecovery(
    QString username, QString accountName) {
    // The repository takes the account name first, the reverse of this method. Both are strings,
    // so the compiler would not notice a swap.
    return services_.repository.requestPasswordRecovery(accountName, username);
}

QCoro::Task<> SessionController::clearRememberedLogin() {
    // The stored login goes first: if that fails, the exception leaves rememberedLogin_ as it was,
    // in step with the store.
    co_await services_.repository.clearRememberedLogin();
    rememberedLogin_.reset();
    notifyListeners();
}

void SessionController::ensureVoiceConnection() {
    // Empty after dispose, so a late call from a view does nothing.
    if (supervisor_) {
        supervisor_->reevaluate();
    }
}

void SessionController::resumeQueueConnection() {
    services_.queue.handleResume();
}

// Logs without throwing, so callers still decide whether to roll back, pass the failure on or
// carry on.
void SessionController::warn(const QString& operation, std::exception_ptr failure) {
    env_.log.write(LogSeverity::warning, LogSource::auth, QStringLiteral("Operation failed"),
                   {.error = failure, .operation = operation});
}

}  // namespace nembra
