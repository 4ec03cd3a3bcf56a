// Synchronisation, voice configuration and the reactions to the voice service, completed calls
// and sleep and wake.

#include <QSet>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/features/account/domain/kazoo_api_exception.h"
#include "lib/features/session/application/failure_text.h"
#include "lib/features/session/application/session_controller.h"

namespace nembra {

namespace {

// The switch has no default, so a value outside the listed phases falls through to the end and
// gives nullopt instead of a wrong state in the journal.
std::optional<DiagnosticState> registrationState(VoiceRegistrationPhase phase) {
    switch (phase) {
        case VoiceRegistrationPhase::idle:
            return DiagnosticState::idle;
        case VoiceRegistrationPhase::connecting:
            return DiagnosticState::connecting;
        case VoiceRegistrationPhase::registered:
            return DiagnosticState::registered;
        case VoiceRegistrationPhase::unregistered:
            return DiagnosticState::unregistered;
        case VoiceRegistrationPhase::failed:
            return DiagnosticState::failed;
    }
    return std::nullopt;
}

std::optional<DiagnosticState> transportState(VoiceTransportPhase phase) {
    switch (phase) {
        case VoiceTransportPhase::idle:
            return DiagnosticState::idle;
        case VoiceTransportPhase::connecting:
            return DiagnosticState::connecting;
        case VoiceTransportPhase::connected:
            return DiagnosticState::connected;
        case VoiceTransportPhase::disconnected:
            return DiagnosticState::disconnected;
    }
    return std::nullopt;
}

}  // namespace

// --- Synchronisation -------------------------------------------------------------------------

std::chrono::milliseconds SessionController::syncDelay(int failures) {
    const int n = std::clamp(failures, 0, 4);
    const auto delay = kSyncInterval * (1 << n);
    return std::clamp<std::chrono::milliseconds>(delay, std::chrono::milliseconds(1),
                                                 kMaxSyncDelay);
}

bool SessionController::syncScheduled() const {
    return syncTimer_ && syncTimer_->isActive();
}

// Callers that arrive while a run is under way join it instead of starting a second one. A new run
// drops the pending timer first, and the next timer is set when that run has ended, so the
// interval counts from the end of a run.
QCoro::Task<> SessionController::synchronize() {
    if (disposed_ || status_ != SessionStatus::signedIn) {
        co_return;
    }
    services_.cloudContacts.loadCompanyPreferences();
    // Calls a full disk kept from the history are tried again with every synchronisation.
    saveUnsavedCalls();
    std::optional<AsyncOutcome<std::monostate>> running = syncOperation_;
    if (!running) {
        syncTimer_.reset();
        running = AsyncOutcome<std::monostate>();
        syncOperation_ = running;
        settleWhenDone(syncOperation_, runSynchronize(), [this] { scheduleNextSync(); });
    }
    // The local copy keeps the outcome this caller waits for, even if syncOperation_ changes
    // during the wait.
    co_await *running;
}

QCoro::Task<> SessionController::runSynchronize() {
    co_await enqueue([this] { return synchronizeOnce(); });
}

// Runs after synchronizeOnce has updated consecutiveSyncFailures_, so the delay already reflects
// the run that just ended.
void SessionController::scheduleNextSync() {
    syncTimer_.reset();
    if (disposed_ || status_ != SessionStatus::signedIn) {
        return;
    }
    syncTimer_ =
        env_.timers.singleShot(syncDelay(consecutiveSyncFailures_), [this] { synchronize(); });
}

QCoro::Task<> SessionController::synchronizeOnce() {
    if (!session_ || isSyncing_) {
        co_return;
    }
    // The session and its generation are remembered here because a sign-out or a new sign-in can
    // happen during the awaits. Each result is checked against them before it touches shared
    // state.
    const UserSession session = *session_;
    const qint64 generation = sessionGeneration_;
    isSyncing_ = true;
    syncMessage_.reset();
    notifyListeners();
    // C++ forbids co_await inside a catch block, and signing out has to be awaited. The exception
    // is therefore kept here and examined after the try.
    std::exception_ptr failure;
    try {
        const SessionSyncReport report = co_await services_.repository.synchronize(session);
        if (isCurrentSession(session, generation)) {
            session_ = report.session;
            if (report.failures.isEmpty()) {
                lastSynchronizedAt_ = env_.clock.now().toLocalTime();
                syncMessage_.reset();
            } else {
                syncMessage_ = kPartialSync;
            }
            // Not awaited: the synchronisation ends without waiting for the voice setup, whose
            // errors go to voiceSetupError_ and not to syncMessage_. A partial report gets here as
            // well, since its session is still adopted.
            scheduleVoiceConfiguration(report.session);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        env_.log.error(LogSource::auth, QStringLiteral("session_controller._synchronize"), failure);
        bool signedOutByService = false;
        if (isCurrentSession(session, generation)) {
            // Rethrown to sort the failure by type. A rejected login leads to signOut, another
            // service error shows its own message, and anything else shows the general text.
            try {
                std::rethrow_exception(failure);
            } catch (const KazooApiException& error) {
                signedOutByService = error.isAuthenticationFailure();
                if (!signedOutByService) {
                    syncMessage_ = error.message();
                }
            } catch (...) {
                syncMessage_ = kFailedSync;
            }
        }
        if (signedOutByService) {
            co_await signOut();
            co_return;
        }
    }
    // Compares the generation alone, because session_ may have been replaced by the report's
    // session above. A run that outlived its session must not clear the flags or raise the failure
    // count of the next one.
    if (generation == sessionGeneration_) {
        env_.journal.record(
            DiagnosticEvent::accountSync,
            {.result = syncMessage_ ? DiagnosticResult::incomplete : DiagnosticResult::succeeded});
        isSyncing_ = false;
        // syncMessage_ doubles as the failure mark, so a partial synchronisation counts like a
        // failed one. With 2 failures behind it, another incomplete run makes 3 and the next wait
        // is 8 intervals; a complete run returns the count to 0.
        consecutiveSyncFailures_ = syncMessage_ ? consecutiveSyncFailures_ + 1 : 0;
        notifyListeners();
    }
}

// --- Voice configuration ---------------------------------------------------------------------

QCoro::Task<bool> SessionController::scheduleVoiceConfiguration(UserSession session) {
    const qint64 generation = sessionGeneration_;
    SerialChain::Step<bool> step = [this, session, generation]() -> QCoro::Task<bool> {
        if (!isCurrentSession(session, generation)) {
            co_return false;
        }
        co_return co_await configureVoice(session, generation);
    };
    return voiceConfiguration_.run<bool>(step);
}

// Turns the outcome of configureVoiceSteps into state the user can see. The result is false for an
// outdated session at the start or for an exception; steps that stop early without an exception
// still give true.
QCoro::Task<bool> SessionController::configureVoice(UserSession session, qint64 generation) {
    if (!isCurrentSession(session, generation)) {
        co_return false;
    }
    bool restart = false;
    std::exception_ptr failure;
    try {
        co_await configureVoiceSteps(session, generation, restart);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool current = isCurrentSession(session, generation);
    if (failure) {
        env_.log.error(LogSource::auth, QStringLiteral("session_controller._configureVoice"),
                       failure);
        if (current) {
            voiceSetupError_ = QStringLiteral("Softphone setup failed: ") + failureText(failure);
        }
    }
    // restart is an out parameter so that its value survives an exception in the steps. If the
    // setup throws after the supervisor was stopped, the supervisor is started again here; without
    // a device or realm it stays stopped.
    if (current && restart && supervisor_) {
        supervisor_->start();
    }
    if (current) {
        notifyListeners();
    }
    co_return !failure;
}

// The session is checked again after each await that further setup depends on, because it can
// change during the wait. Everything that can fail is left to throw, and configureVoice handles
// it.
QCoro::Task<> SessionController::configureVoiceSteps(UserSession session, qint64 generation,
                                                     bool& restart) {
    std::optional<QString> realm = session.realm();
    if (realm) {
        // Trimming makes a realm of blanks count as missing, which disconnects voice below.
        realm = realm->trimmed();
    }
    const std::optional<DeviceSecret> secret =
        co_await services_.repository.loadDeviceSecret(session);
    if (!isCurrentSession(session, generation)) {
        co_return;
    }
    if (!secret || !realm || realm->isEmpty()) {
        co_await disconnectVoice();
        co_return;
    }
    // Registered before the credentials are passed on, so that later log entries can be redacted.
    env_.log.redactor().registerSecrets({secret->password(), secret->username()});
    restart = true;
    // A different device id means the three-way session belongs to the former device. It is
    // stopped before threeWay is configured with the new id.
    if (configuredVoiceCredentials_ && configuredVoiceCredentials_->deviceId() != secret->id()) {
        co_await services_.threeWay.stopSession();
        if (!isCurrentSession(session, generation)) {
            co_return;
        }
    }
    services_.threeWay.configure(session.accountId(), secret->id(), session.userId());
    VoiceCredentials credentials({.deviceId = secret->id(),
                                  .username = secret->username().toLower(),
                                  .password = secret->password(),
                                  .realm = *realm,
                                  .webSocketUrl = env_.sipWebSocketUrl,
                                  .displayName = session.displayName()});
    // Matching credentials are not enough to skip the setup: mediaRoutingApplied_ must also show
    // that the last one reached its end. A setup that threw halfway is thus repeated in full at
    // the next synchronisation, even though its credentials are already stored.
    if (mediaRoutingApplied_ && configuredVoiceCredentials_ &&
        configuredVoiceCredentials_->matches(credentials)) {
        if (supervisor_) {
            supervisor_->reevaluate();
        }
        co_return;
    }
    if (supervisor_) {
        supervisor_->stop();
    }
    // While this is false, voiceStateChanged does not take over the selected devices. Otherwise a
    // passing "system" selection during the setup would overwrite the user's saved microphone or
    // speaker.
    mediaRoutingApplied_ = false;
    configuredVoiceCredentials_ = credentials;
    co_await services_.voiceService.configure(std::move(credentials));
    // The session ended while the service was being configured, so the connection just set up for
    // it is taken down again.
    if (!isCurrentSession(session, generation)) {
        co_await services_.voiceService.disconnect();
        co_return;
    }
    if (supervisor_) {
        supervisor_->start();
    }
    co_await restoreAudioRouting();
    if (!isCurrentSession(session, generation)) {
        co_await services_.voiceService.disconnect();
        co_return;
    }
    // Set last, after both audio choices have been handled, because it marks the whole setup as
    // complete.
    mediaRoutingApplied_ = true;
    voiceSetupError_.reset();
}

// No device or no realm: nothing may stay registered.
QCoro::Task<> SessionController::disconnectVoice() {
    co_await services_.threeWay.stopSession();
    if (supervisor_) {
        supervisor_->stop();
    }
    // Forgetting the credentials and the routing mark makes the next setup with a device run in
    // full instead of taking the shortcut for matching credentials.
    configuredVoiceCredentials_.reset();
    mediaRoutingApplied_ = false;
    co_await services_.voiceService.disconnect();
    voiceSetupError_.reset();
}

// Handles input and output separately, so a microphone that can't be selected does not keep the
// speaker from being tried. The failed choice falls back to "system" and is saved that way. An
// exception from saving is not caught here; it ends the setup in configureVoice.
QCoro::Task<> SessionController::restoreAudioRouting() {
    std::exception_ptr failure;
    try {
        co_await services_.voiceService.selectAudioInput(microphoneId_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        warn(QStringLiteral("session_controller._restoreAudioRouting"), failure);
        microphoneId_ = QStringLiteral("system");
        co_await services_.repository.saveMicrophonePreference(microphoneId_);
        // Without this reset, a microphone failure would also send the speaker back to "system"
        // after a successful selection.
        failure = nullptr;
    }
    try {
        co_await services_.voiceService.selectAudioOutput(speakerId_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        warn(QStringLiteral("session_controller._restoreAudioRouting"), failure);
        speakerId_ = QStringLiteral("system");
        co_await services_.repository.saveSpeakerPreference(speakerId_);
    }
}

// --- Reactions -------------------------------------------------------------------------------

void SessionController::voiceStateChanged() {
    const VoiceState& state = services_.voiceService.state();
    if (const int revision = services_.voiceService.voicemailRevision();
        revision != voicemailRevision_) {
        // Stored before synchronising, so another notification with the same revision does not ask
        // for a second run.
        voicemailRevision_ = revision;
        synchronize();
    }
    if (state.registration() != diagnosticRegistration_) {
        diagnosticRegistration_ = state.registration();
        env_.journal.record(DiagnosticEvent::sipRegistration,
                            {.state = registrationState(state.registration())});
    }
    if (state.transport() != diagnosticTransport_) {
        diagnosticTransport_ = state.transport();
        env_.journal.record(DiagnosticEvent::sipTransport,
                            {.state = transportState(state.transport())});
    }
    // Records the start of an error, not each notification during it. The error has to clear
    // before another one is recorded.
    if (state.error() && !diagnosticVoiceError_) {
        env_.journal.record(DiagnosticEvent::sipError, {.result = DiagnosticResult::failed});
    }
    diagnosticVoiceError_ = state.error().has_value();
    // Once routing is applied, a "system" selection reported by the service replaces a specific
    // saved choice, which keeps the preference in step with the device in use.
    if (mediaRoutingApplied_) {
        if (microphoneId_ != QLatin1String("system") &&
            state.selectedInputId() == QLatin1String("system")) {
            microphoneId_ = QStringLiteral("system");
            savePreferenceQuietly(services_.repository.saveMicrophonePreference(microphoneId_));
        }
        if (speakerId_ != QLatin1String("system") &&
            state.selectedOutputId() == QLatin1String("system")) {
            speakerId_ = QStringLiteral("system");
            savePreferenceQuietly(services_.repository.saveSpeakerPreference(speakerId_));
        }
    }
    notifyListeners();
}

void SessionController::savePreferenceQuietly(QCoro::Task<> save) {
    // The lambda captures nothing on purpose: this temporary object is gone once the call returns,
    // while its parameters live on in the coroutine's frame. The log is held by reference and must
    // outlive the save.
    [](AppLog& log, QCoro::Task<> save) -> QCoro::Task<> {
        try {
            co_await std::move(save);
        } catch (...) {
            log.error(LogSource::storage, QStringLiteral("savePreference"),
                      std::current_exception());
        }
    }(env_.log, std::move(save));
}

// Each call is queued with the session and generation it was made in, so it can't end up in
// another account's history. Beyond kMaxUnsavedCalls the oldest entries are dropped first.
void SessionController::completedVoiceCall(const CompletedVoiceCall& call) {
    if (signOutOperation_ || status_ != SessionStatus::signedIn || !session_ ||
        session_->accountId().isEmpty()) {
        return;
    }
    unsavedCalls_.push_back({*session_, sessionGeneration_, call});
    while (unsavedCalls_.size() > kMaxUnsavedCalls) {
        unsavedCalls_.pop_front();
    }
    saveUnsavedCalls();
}

// savingCalls_ admits one run at a time. A call queued during a run needs no run of its own,
// because the loop looks at the queue again after each save.
void SessionController::saveUnsavedCalls() {
    if (savingCalls_ || unsavedCalls_.empty()) {
        return;
    }
    savingCalls_ = true;
    runSaveUnsavedCalls();
}

QCoro::Task<> SessionController::runSaveUnsavedCalls() {
    while (!disposed_ && !unsavedCalls_.empty()) {
        // A copy, because completedVoiceCall can change the queue while the save is awaited.
        const UnsavedCall next = unsavedCalls_.front();
        if (!isCurrentSession(next.session, next.generation)) {
            unsavedCalls_.pop_front();  // another session's: not this one's history
            continue;
        }
        std::exception_ptr failure;
        try {
            co_await saveCallIdentity(next.session, next.generation, next.call);
        } catch (...) {
            failure = std::current_exception();
        }
        // The failed call stays in the queue and the loop stops, since the calls behind it would
        // probably meet the same full disk. The next completed call or synchronisation tries
        // again.
        if (failure && isCurrentSession(next.session, next.generation)) {
            callHistoryFailed(failure);
            break;
        }
        if (!unsavedCalls_.empty()) {
            unsavedCalls_.pop_front();
        }
        callHistorySaved();
    }
    savingCalls_ = false;
}

// Reports the first failure of a series; callHistoryFailing_ silences the rest until
// callHistorySaved finds the queue empty. Each notice has a serial one above the last, so a repeat
// with the same text can still be told apart.
void SessionController::callHistoryFailed(std::exception_ptr failure) {
    if (callHistoryFailing_) {
        return;  // told already; the calls wait
    }
    callHistoryFailing_ = true;
    env_.log.error(LogSource::storage, QStringLiteral("callHistory"), failure);
    voiceSetupError_ = QStringLiteral("Could not save call history: ") + failureText(failure);
    notice_ = Notice{.serial = notice_ ? notice_->serial + 1 : 1,
                     .text = QStringLiteral("Calls could not be saved to your call history (%1). "
                                            "They are kept and saved once the disk has room.")
                                 .arg(failureText(failure))};
    notifyListeners();
}

void SessionController::callHistorySaved() {
    if (!callHistoryFailing_ || !unsavedCalls_.empty()) {
        return;
    }
    callHistoryFailing_ = false;
    env_.log.write(LogSeverity::info, LogSource::storage,
                   QStringLiteral("The kept calls are saved to the call history"));
    // voiceSetupError_ is shared with the softphone setup, so it is cleared only if it begins with
    // the text set in callHistoryFailed. The two literals must stay identical.
    if (voiceSetupError_ && voiceSetupError_->startsWith(u"Could not save call history: ")) {
        voiceSetupError_.reset();
    }
    notifyListeners();
}

// Saves at once under the name known so far, so the entry does not wait for the lookup. If the
// lookup then finds another name, the call is saved again: first as "555 0100", say, then as
// "Front desk". An unchanged name causes no second write.
QCoro::Task<> SessionController::saveCallIdentity(UserSession session, qint64 generation,
                                                  CompletedVoiceCall call) {
    const QString name = callerIdentity_->display(call.number(), call.name()).name;
    co_await services_.repository.saveCompletedCall(session.accountId(), call, name);
    if (!isCurrentSession(session, generation)) {
        co_return;
    }
    co_await callerIdentity_->resolve(call.number());
    if (!isCurrentSession(session, generation)) {
        co_return;
    }
    if (const auto identity = callerIdentity_->match(call.number());
        identity && identity->name != name) {
        co_await services_.repository.saveCompletedCall(session.accountId(), call, identity->name);
    }
}

// Needs no check for a signed-in user on waking, because synchronize returns by itself in any
// other status.
void SessionController::powerEventChanged(DesktopPowerEvent event) {
    const bool wake = event == DesktopPowerEvent::didWake;
    env_.journal.record(DiagnosticEvent::power,
                        {.state = wake ? DiagnosticState::didWake : DiagnosticState::willSleep});
    if (wake) {
        if (supervisor_) {
            supervisor_->handleWake();
        }
        services_.queue.handleResume();
        synchronize();
    } else {
        if (supervisor_) {
            supervisor_->handleSleep();
        }
        services_.queue.suspend();
    }
}

}  // namespace nembra
