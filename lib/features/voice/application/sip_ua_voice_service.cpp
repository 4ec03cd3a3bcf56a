/*
 * Keeps the phone registered: it turns credentials into stack settings, owns the current facade,
 * and folds what the stack reports into published state. Configure, disconnect and reconnect run
 * one at a time on the lifecycle chain; the run… methods do the work and call each other directly
 * while on it. Facade reports arrive through the listener methods, become a set of changes, and
 * pass through publish into emitState, which swaps the snapshot and notifies. A facade is started
 * at most once: after a stop, replaceHelper installs a new one. Coroutines check their lifetime
 * guard after an await before touching members, because the service may have been destroyed
 * meanwhile.
 */
#include "lib/features/voice/application/sip_ua_voice_service.h"

#include <utility>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/uncaught_error_hook.h"
#include "lib/features/voice/application/stack_member_name.h"
#include "ortane/platform/websocket_client.h"

namespace nembra {

namespace {

QString causeText(const ortane::ErrorCause& cause) {
    return QString::fromStdString(cause.toString());
}

const QString kCertificateRefused = QStringLiteral(
    "The certificate of the Nembra phone server was refused, so the phone cannot connect. Check "
    "your computer’s date and time, or ask your administrator to check the server’s certificate.");

// Matches only the start of the reason, so any detail the stack appends after the marker does not
// matter. A cause without a reason phrase counts as some other failure.
bool certificateRefused(const ortane::ErrorCause& cause) {
    return cause.reason_phrase && cause.reason_phrase->starts_with(ortane::kCertificateRejected);
}

}  // namespace

QString SipWebSocketEndpoint::url() const {
    return QStringLiteral("wss://%1:%2").arg(host).arg(port);
}

SipUaVoiceService::SipUaVoiceService(SipUaVoiceServiceDependencies dependencies)
    : log_(dependencies.log),
      clock_(dependencies.clock),
      timers_(dependencies.timers),
      media_(dependencies.media),
      errors_(dependencies.errors),
      helperFactory_(std::move(dependencies.facades)),
      remoteRenderer_(std::move(dependencies.renderer)),
      endpoint_(std::move(dependencies.endpoint)),
      stunServer_(std::move(dependencies.stunServer)) {
    // The facade exists from construction on, so later code may use helper_ without a null check;
    // it is only started by runConfigure.
    installHelper();
    // The timer and the device handler capture this, so both test the guard before they call into
    // the service.
    LifetimeGuard life = lifetime_.guard();
    presenceTimer_ = timers_.repeating(kPresenceExpiryInterval, [this, life] {
        if (life) {
            expirePresence();
        }
    });
    media_.setDeviceChangeHandler([this, life] {
        if (life) {
            onDevicesChanged();
        }
    });
}

// Disposal comes first, while the members are intact; ending the lifetime then makes suspended
// coroutines and late callbacks return without touching the service.
SipUaVoiceService::~SipUaVoiceService() {
    dispose();
    lifetime_.end();
}

// The assignment destroys the previous facade. When replacing one, the listener must already be
// removed and the facade stopped, as replaceHelper does.
void SipUaVoiceService::installHelper() {
    helper_ = helperFactory_();
    helper_->addListener(*this);
}

ListenerSubscription SipUaVoiceService::addStateListener(std::function<void()> listener) {
    return stateListeners_.add(std::move(listener));
}

// Change listeners share the state listeners' list; the map keeps each subscription alive under
// its id. Ids start at 1 and are not reused.
ThreeWayTelephony::ListenerId SipUaVoiceService::addChangeListener(std::function<void()> listener) {
    const ListenerId id = ++lastChangeListener_;
    changeListeners_.emplace(id, stateListeners_.add(std::move(listener)));
    return id;
}

// Erasing the entry drops the subscription with it; an unknown id changes nothing.
void SipUaVoiceService::removeChangeListener(ListenerId id) {
    changeListeners_.erase(id);
}

ListenerSubscription SipUaVoiceService::addCompletedCallListener(
    std::function<void(const CompletedVoiceCall&)> listener) {
    return completedCalls_.add(std::move(listener));
}

// --- Lifecycle

QCoro::Task<> SipUaVoiceService::configure(VoiceCredentials credentials) {
    // The credentials are captured by value because the step may have to wait behind earlier
    // lifecycle work.
    return lifecycle_.run<void>([this, credentials] { return runConfigure(credentials); });
}

// A disconnect asked for from outside unregisters first and does not count as recovery, unlike the
// one inside runReconnect.
QCoro::Task<> SipUaVoiceService::disconnect() {
    return lifecycle_.run<void>([this] { return runDisconnect(true, false); });
}

QCoro::Task<> SipUaVoiceService::reconnect() {
    return lifecycle_.run<void>([this] { return runReconnect(); });
}

QCoro::Task<> SipUaVoiceService::runConfigure(VoiceCredentials credentials) {
    LifetimeGuard life = lifetime_.guard();
    // The secrets go to the redactor before any later step can log them.
    log_.redactor().registerSecrets({credentials.password(), credentials.username(),
                                     credentials.realm(), credentials.displayName(),
                                     endpoint_.url()});
    const bool same = credentials_ && credentials_->matches(credentials);
    // Configuring the same account during a call must not tear down the facade that carries the
    // call.
    if (same && activeCall_) {
        co_return;
    }
    if (same) {
        if (helper_->registered() || helper_->connecting() || helper_->connected()) {
            co_return;
        }
        // The same account with a dead connection needs a new facade, without unregistering. If
        // the facade was never started, for instance because the network was missing, it is still
        // fresh and is used as it is.
        if (hasStarted_) {
            co_await replaceHelper(false);
            if (!life) {
                co_return;
            }
        }
    } else if (credentials_) {
        // A different account ends the old one completely, calls and registration included, before
        // the new credentials are stored.
        co_await runDisconnect(true, false);
        if (!life) {
            co_return;
        }
    }

    // runDisconnect leaves this flag set, so it must be lifted here; otherwise a lost transport
    // would not mark the phone as unregistered and a postponed reconnect would not start.
    destroying_ = false;
    credentials_ = credentials;
    publish({.registration = VoiceRegistrationPhase::connecting,
             .transport = VoiceTransportPhase::connecting,
             .connectionStale = false,
             .clearRegistrationError = true,
             .clearError = true});

    if (!audioPermissionInitialized_) {
        // Set before the await, so that preparation is tried once per service, even if it fails or
        // times out.
        audioPermissionInitialized_ = true;
        co_await prepareMediaWithin(kMediaPreparationTimeout);
        if (!life) {
            co_return;
        }
    }

    // Checked after the await, since the surroundings may have changed during it. The credentials
    // stay stored, so a later reconnect can still start the phone.
    if (disposed_ || !state_.networkAvailable() || state_.sleeping()) {
        co_return;
    }
    helper_->start(stackSettings(credentials, endpoint_, stunServer_));
    hasStarted_ = true;
    // If dispose runs while start is still on the stack, it finds hasStarted_ false and does not
    // stop the facade, so that is made up for here.
    if (disposed_) {
        helper_->stop();
    }
}

ortane::UaSettings SipUaVoiceService::stackSettings(const VoiceCredentials& credentials,
                                                    const SipWebSocketEndpoint& endpoint,
                                                    const StunServerChoice& stunServer) {
    ortane::UaSettings settings;
    settings.webSocketUrl = endpoint.url().toStdString();
    // User name 1001 in realm pbx becomes "sip:1001@pbx".
    settings.uri = (u"sip:"_qs + credentials.username() + u'@' + credentials.realm()).toStdString();
    settings.authorizationUser = credentials.username().toStdString();
    settings.password = credentials.password().toStdString();
    settings.realm = credentials.realm().toStdString();
    settings.displayName = credentials.displayName().toStdString();
    settings.userAgent = "Nembra 2.0";
    settings.transportType = ortane::TransportType::WS;
    settings.register_ = true;
    settings.dtmfMode = ortane::DtmfMode::RFC2833;
    settings.sessionTimers = true;
    settings.connectionRecoveryMinInterval = 2;
    settings.connectionRecoveryMaxInterval = 30;
    settings.webSocketSettings.pingInterval = std::chrono::seconds(10);
    if (endpoint.extraCaBundlePath) {
        settings.webSocketSettings.extraCaBundlePath = endpoint.extraCaBundlePath->toStdString();
    }
    if (stunServer) {
        // The default servers are removed first; otherwise they would remain beside the chosen
        // one, or remain when none is wanted.
        settings.iceServers.clear();
        if (!stunServer->isEmpty()) {
            settings.iceServers.push_back({{stunServer->toStdString()}, {}, {}});
        }
    }
    return settings;
}

// Races the media preparation against a timer; whichever resolves the outcome first decides. A
// failure is logged and published but not thrown, so runConfigure goes on and the phone can
// register without working audio.
QCoro::Task<> SipUaVoiceService::prepareMediaWithin(std::chrono::milliseconds limit) {
    LifetimeGuard life = lifetime_.guard();
    AsyncOutcome<std::exception_ptr> outcome;
    auto timer = timers_.singleShot(limit, [outcome]() mutable {
        outcome.resolve(std::make_exception_ptr(
            std::runtime_error("Media preparation did not finish within 8 s")));
    });
    // The lambda captures nothing and takes its values as parameters: a coroutine's frame keeps
    // parameters, whereas captures would die with the lambda object while the coroutine is
    // suspended.
    auto prepare = [](SipUaVoiceService* self,
                      AsyncOutcome<std::exception_ptr> outcome) mutable -> QCoro::Task<> {
        try {
            co_await self->prepareMedia();
            // A null exception pointer stands for success.
            outcome.resolve(nullptr);
        } catch (...) {
            // Nobody awaits this coroutine, so each exception has to leave through the outcome.
            outcome.resolve(std::current_exception());
        }
    };
    // Runs on by itself; a late end after the time-out changes nothing.
    prepare(this, outcome);
    const std::exception_ptr failure = co_await outcome;
    if (!life) {
        co_return;
    }
    timer.reset();
    if (failure) {
        logFailure(LogSeverity::error, LogSource::webrtc, u"prepareMedia"_qs, failure);
        publish({.error = u"Audio device setup has not completed. Check your devices and "
                          u"microphone permission."_qs});
    }
}

// Ends the calls, replaces the facade and resets the state to idle. With recovering set, the
// published state stays stale and recovering, so that a reconnect does not look like a sign-out.
QCoro::Task<> SipUaVoiceService::runDisconnect(bool unregister, bool recovering) {
    LifetimeGuard life = lifetime_.guard();
    if (conferenceManaged_) {
        endConference();
    }
    // Set before the hangups and the stop, so that emitState does not start a postponed reconnect
    // in the middle of the teardown.
    destroying_ = true;
    invalidatePendingCalls();
    reconnectAfterCall_ = false;
    std::vector<CallPtr> calls;
    // One call can fill two roles. If the active call is also the primary one, the list holds it
    // once and it is hung up once. The separate list also keeps the calls alive should a hangup
    // change the members.
    for (const CallPtr& call : {primaryCall_, consultCall_, activeCall_}) {
        if (call && std::find(calls.begin(), calls.end(), call) == calls.end()) {
            calls.push_back(call);
        }
    }
    for (const CallPtr& call : calls) {
        // A call that fails to hang up must not keep the others, or the facade, from being ended.
        try {
            call->hangup({});
        } catch (const std::exception& failure) {
            logFailure(LogSeverity::warning, LogSource::sip, u"ortane_voice_service._disconnect"_qs,
                       failure);
        }
    }
    co_await replaceHelper(unregister);
    if (!life) {
        co_return;
    }
    forgetLegs();
    credentials_.reset();
    declinedCallIds_.clear();
    ignoredCallIds_.clear();
    callIds_.clear();
    detachRenderer();
    publish({.registration = VoiceRegistrationPhase::idle,
             .transport = VoiceTransportPhase::idle,
             .connectionStale = recovering,
             .recovering = recovering,
             .transferPhase = VoiceTransferPhase::idle,
             .clearRegistrationError = true,
             .clearCurrentCall = true,
             .clearPrimaryCall = true,
             .clearConsultCall = true,
             .clearActiveTransferLeg = true,
             .clearTransferError = true,
             .clearError = true});
}

// The listener goes first, so that nothing the old facade reports while it shuts down reaches the
// state. A facade that was never started skips the stop and the waiting.
QCoro::Task<> SipUaVoiceService::replaceHelper(bool unregister) {
    LifetimeGuard life = lifetime_.guard();
    clearPresence();
    helper_->removeListener(*this);
    if (hasStarted_) {
        if (unregister && helper_->hasUserAgent() && helper_->userAgentRegistered()) {
            try {
                co_await unregisterWithin(*helper_, kUnregisterLimit);
            } catch (const std::exception& failure) {
                if (life) {
                    logFailure(LogSeverity::warning, LogSource::sip,
                               u"ortane_voice_service._replaceHelper"_qs, failure);
                }
            }
            if (!life) {
                co_return;
            }
        }
        helper_->stop();
        hasStarted_ = false;
        // The stopped facade gets 250 ms before installHelper destroys it.
        co_await wait(kHelperShutdownGracePeriod);
        if (!life) {
            co_return;
        }
    }
    // After disposal the old facade stays in place, so helper_ does not become null.
    if (!disposed_) {
        installHelper();
    }
}

// Throws only when the stack reports a failure. The time limit resolves with nullopt, just like
// success, so a silent server delays the teardown by two seconds at most and raises no error.
QCoro::Task<> SipUaVoiceService::unregisterWithin(VoiceSipFacade& helper,
                                                  std::chrono::milliseconds limit) {
    AsyncOutcome<std::optional<std::string>> done;
    auto timer = timers_.singleShot(limit, [done]() mutable { done.resolve(std::nullopt); });
    helper.unregister(
        [done](std::optional<std::string> failure) mutable { done.resolve(std::move(failure)); });
    if (auto failure = co_await done) {
        throw std::runtime_error(*failure);
    }
}

QCoro::Task<> SipUaVoiceService::wait(std::chrono::milliseconds delay) {
    AsyncOutcome<bool> done;
    auto timer = timers_.singleShot(delay, [done]() mutable { done.resolve(true); });
    co_await done;
}

QCoro::Task<> SipUaVoiceService::runReconnect() {
    LifetimeGuard life = lifetime_.guard();
    if (!credentials_ || !state_.networkAvailable() || state_.sleeping()) {
        co_return;
    }
    // A reconnect would cut the call, so it is only noted; emitState starts it once no call or
    // attempt is left.
    if (activeCall_ || outboundAttemptPending()) {
        reconnectAfterCall_ = true;
        co_return;
    }
    reconnectAfterCall_ = false;
    // Copied because runDisconnect clears credentials_.
    const VoiceCredentials credentials = *credentials_;
    publish({.recovering = true});
    co_await runDisconnect(false, true);
    if (!life) {
        co_return;
    }
    // Called directly: configure() would queue behind this very step on the lifecycle chain, and
    // each would wait for the other.
    co_await runConfigure(credentials);
}

// Only records the surroundings and does not itself ask for a reconnect. An invalidated connection
// counts as recovering only if there is an account to recover.
void SipUaVoiceService::updateConnectionEnvironment(bool invalidate,
                                                    std::optional<bool> networkAvailable,
                                                    std::optional<bool> sleeping) {
    VoiceState::Changes changes{.networkAvailable = networkAvailable, .sleeping = sleeping};
    if (invalidate) {
        changes.connectionStale = true;
        if (credentials_) {
            changes.recovering = true;
        }
    }
    publish(changes);
}

// --- What the stack reports

void SipUaVoiceService::transportStateChanged(const ortane::TransportState& transport) {
    logLine(transport.cause ? LogSeverity::error : LogSeverity::info, LogSource::sip,
            u"Transport "_qs + stackMemberName(transport.state), u"transport"_qs,
            transport.cause ? LogFailure(causeText(*transport.cause)) : LogFailure(), true);
    VoiceTransportPhase phase = VoiceTransportPhase::idle;
    switch (transport.state) {
        case ortane::TransportStateEnum::CONNECTING:
            phase = VoiceTransportPhase::connecting;
            break;
        case ortane::TransportStateEnum::CONNECTED:
            phase = VoiceTransportPhase::connected;
            break;
        case ortane::TransportStateEnum::DISCONNECTED:
            phase = VoiceTransportPhase::disconnected;
            break;
    }
    VoiceState::Changes changes{.transport = phase};
    // A deliberate teardown publishes its own phases, and a rejected registration stays visible
    // instead of turning into a plain unregistered one.
    if (phase == VoiceTransportPhase::disconnected && !destroying_ &&
        !state_.registrationRejected()) {
        changes.registration = VoiceRegistrationPhase::unregistered;
    }
    if (transport.cause && certificateRefused(*transport.cause)) {
        // Only the user can mend this, so the registration row says what is wrong.
        changes.error = kCertificateRefused;
        changes.registrationError = kCertificateRefused;
    } else if (transport.cause) {
        changes.error = causeText(*transport.cause);
    } else {
        // A transport report without a cause clears the last error, whatever the new state is.
        changes.clearError = true;
    }
    publish(changes);
}

void SipUaVoiceService::registrationStateChanged(const ortane::RegistrationState& registration) {
    using ortane::RegistrationStateEnum;
    const bool failed = registration.state == RegistrationStateEnum::REGISTRATION_FAILED;
    logLine(
        failed ? LogSeverity::error : LogSeverity::info, LogSource::sip,
        u"Registration "_qs + stackMemberName(registration.state), u"registration"_qs,
        failed && registration.cause ? LogFailure(causeText(*registration.cause)) : LogFailure(),
        true);
    // Presence depends on the registration, so any other state discards it.
    if (registration.state != RegistrationStateEnum::REGISTERED) {
        clearPresence();
    }
    VoiceState::Changes changes;
    switch (registration.state) {
        case RegistrationStateEnum::REGISTERED:
            changes.registration = VoiceRegistrationPhase::registered;
            // While the connection is marked stale, this registration may belong to the old
            // connection, so recovery is not yet over.
            if (!state_.connectionStale()) {
                changes.recovering = false;
            }
            changes.clearRegistrationError = true;
            changes.clearError = true;
            break;
        case RegistrationStateEnum::REGISTRATION_FAILED:
            changes.registration = VoiceRegistrationPhase::failed;
            if (registration.cause) {
                changes.registrationError = causeText(*registration.cause);
                changes.error = changes.registrationError;
                changes.registrationStatusCode = registration.cause->status_code;
            }
            break;
        case RegistrationStateEnum::UNREGISTERED:
            // A failure followed by an unregistered report stays a failure, so the user still sees
            // why the phone is offline.
            changes.registration = state_.registration() == VoiceRegistrationPhase::failed
                                       ? VoiceRegistrationPhase::failed
                                       : VoiceRegistrationPhase::unregistered;
            break;
        case RegistrationStateEnum::NONE:
            changes.registration = VoiceRegistrationPhase::idle;
            break;
    }
    publish(changes);
    // Runs after publish, when state_ already holds the new registration phase.
    subscribePresence();
}

// --- Publication

void SipUaVoiceService::emitState(const VoiceState& next) {
    // Compared with the current snapshot, so an error carried along through many publications is
    // logged once. Both checks come before state_ is replaced and also run after disposal.
    if (next.error() && next.error() != state_.error()) {
        std::optional<QString> callId;
        if (next.currentCall()) {
            callId = next.currentCall()->id();
        }
        logLine(LogSeverity::error, LogSource::sip, *next.error(), u"voice"_qs, LogFailure(), false,
                callId);
    }
    if (next.transferError() && next.transferError() != state_.transferError()) {
        logLine(LogSeverity::error, LogSource::sip, *next.transferError(), u"transfer"_qs,
                LogFailure());
    }
    if (disposed_) {
        return;
    }
    state_ = next;
    stateListeners_.notify();
    // A listener may have disposed the service or placed a call during notify, so everything is
    // checked afresh here.
    if (reconnectAfterCall_ && !activeCall_ && !outboundAttemptPending() && !destroying_ &&
        !disposed_) {
        // Cleared before reconnect is called, so that further publications do not queue a second
        // one.
        reconnectAfterCall_ = false;
        errors_.detach(reconnect(), u"ortane_voice_service.reconnect"_qs);
    }
}

// Wakes the listeners without a new snapshot, which suits values kept outside VoiceState, such as
// the voicemail revision and the presence map.
void SipUaVoiceService::notifyUnchanged() {
    if (!disposed_) {
        stateListeners_.notify();
    }
}

// May be called repeatedly; the destructor calls it again. It does not wait for running lifecycle
// steps, so these check disposed_ themselves.
void SipUaVoiceService::dispose() {
    if (disposed_) {
        return;
    }
    // Set first, so that whatever the following steps publish no longer changes the state or
    // reaches a listener.
    disposed_ = true;
    destroying_ = true;
    invalidatePendingCalls();
    presenceTimer_.reset();
    media_.setDeviceChangeHandler({});
    // Removed before the stop, so that the facade's last reports are not handled.
    helper_->removeListener(*this);
    if (hasStarted_) {
        helper_->stop();
        hasStarted_ = false;
    }
    completedCalls_.close();
    if (rendererInitialized_) {
        remoteRenderer_->dispose();
    }
    stateListeners_.close();
}

// --- Logging

void SipUaVoiceService::logLine(LogSeverity severity, LogSource source, const QString& message,
                                const QString& operation, const LogFailure& error, bool essential,
                                std::optional<QString> correlationId) {
    LogDetails details;
    details.error = error;
    details.operation = operation;
    details.correlationId = std::move(correlationId);
    details.essential = essential;
    log_.write(severity, source, message, details);
}

void SipUaVoiceService::logFailure(LogSeverity severity, LogSource source, const QString& operation,
                                   const LogFailure& error) {
    logLine(severity, source, u"Operation failed"_qs, operation, error);
}

}  // namespace nembra
