/*
 * Drives one run through its stages: running, removing the registration, stopping the stack, done.
 * The first successful registration starts the scenario, and the outcomes of the scenario,
 * timeouts, errors and signals meet in finish(), which accepts the first and ignores later ones.
 * From there each step waits for the stack's answer or a time limit, whichever comes first, and
 * the stage tells a late arrival that its step is over. The stack reports back through the
 * listener methods, which also write the events.
 */
#include "tools/sip_phone/sip_phone.h"

#include <exception>
#include <utility>

#include "ortane/base/constants.h"
#include "ortane/base/logger.h"
#include "ortane/base/timers.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/incoming_message.h"
#include "ortane/session/rtc_session_factory.h"
#include "ortane/subscription/subscriber.h"
#include "ortane/ua/ua.h"
#include "tools/sip_phone/phone_ua_settings.h"

namespace ortane::tools {

namespace {

// Failures of a REGISTER that the registrar did not answer: the stack registers again once its
// transport is back, so they do not end the run.
bool registrarDidNotAnswer(const ErrorCause& cause) {
    // A missing cause reads as empty text and matches none of these, so such a failure ends the
    // run.
    const std::string text = cause.cause.value_or("");
    return text == "Connection Error" || text == "Request Timeout" ||
           text == "Registration expired";
}

// "60", "0.5": seconds as the command line takes them.
std::string secondsText(std::chrono::milliseconds duration) {
    std::string text = std::to_string(duration.count() / 1000);
    if (const auto rest = duration.count() % 1000; rest != 0) {
        // Adding 1000 keeps the leading zeros: for 50 ms, "1050" without its first digit is "050",
        // and trimming the end gives "05", so the result is "0.05".
        std::string fraction = std::to_string(1000 + rest).substr(1);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text;
}

PhoneEvent& withCause(PhoneEvent& event, const std::optional<ErrorCause>& cause) {
    if (!cause) {
        return event;
    }
    if (cause->status_code) {
        event.number("status", *cause->status_code);
    }
    if (cause->reason_phrase && !cause->reason_phrase->empty()) {
        event.text("reason", *cause->reason_phrase);
    }
    if (cause->cause) {
        event.text("cause", *cause->cause);
    }
    return event;
}

}  // namespace

// The log level is read from options_, because the parameter has been moved from by then. Both
// sinks refer to secrets_, which is declared before the loggers' owners and so is built before
// them and destroyed after them.
SipPhone::SipPhone(SipPhoneOptions options, EventWriter& events, std::ostream& log, bool logColors)
    : options_(std::move(options)),
      events_(events),
      mediaLogger_(std::make_unique<PhoneLogSink>(log, logColors, options_.logLevel, secrets_)),
      helper_(std::make_unique<Logger>(
                  std::make_unique<PhoneLogSink>(log, logColors, options_.logLevel, secrets_)),
              SipStackServices{loop_, webSockets_, random_, &secrets_}) {
    if (options_.password) {
        secrets_.registerSecret(*options_.password);
    }
}

SipPhone::~SipPhone() {
    // Repeated from done(), for a phone destroyed before its run has ended.
    helper_.removeSipUaHelperListener(*this);
}

void SipPhone::start(Finished finished) {
    // Stored before anything can fail, since even a failure in prepareCalls ends by reporting
    // through it.
    finished_ = std::move(finished);
    if (options_.hasCall() && !prepareCalls()) {
        return;
    }
    if (options_.watchExtension) {
        helper_.setSubscriberFactory(std::make_shared<DialogEventSubscriberFactory>());
    }
    // This one limit covers registration and scenario together; it is not restarted in between.
    setTimeout(
        timers_, [this] { onTimeout(); }, options_.timeout.count());
    // Added before the stack starts, so that no early state change is missed.
    helper_.addSipUaHelperListener(*this);
    try {
        helper_.start(phoneUaSettings(options_));
    } catch (const std::exception& failure) {
        finish(SipPhoneExitCode::failed,
               std::string("The SIP stack did not start: ") + failure.what());
    }
}

bool SipPhone::prepareCalls() {
    std::string missing;
    if (!nembra::GstMediaEngine::available(&missing)) {
        finish(SipPhoneExitCode::failed,
               "Calls need the GStreamer element " + missing + ", which is not installed.");
        return false;
    }
    // The session factory refers to this engine, and the scenario to the helper. The members are
    // declared in that order, so they are destroyed in the reverse one.
    media_ = std::make_unique<nembra::GstMediaEngine>(
        loop_, nembra::GstMediaEngineOptions{
                   .useDevices = options_.soundDevices,
                   .loopbackCandidatesOnly = options_.loopbackMedia,
                   .candidateAddress = options_.mediaAddress.value_or(""),
                   // Lines come from GStreamer's threads too: they are written on the loop.
                   .log = nembra::MediaLog([this](LogLevel level, std::string_view line) {
                       // The line is copied into a string because the view may no longer be valid
                       // when the loop runs the task.
                       loop_.post([this, level, text = "media: " + std::string(line)] {
                           mediaLogger_.log(level, text);
                       });
                   })});
    helper_.setCallSessionFactory(std::make_shared<RTCSessionFactory>(*media_));
    call_ = std::make_unique<CallScenario>(
        options_, helper_, events_, loop_,
        [this](SipPhoneExitCode code, std::optional<std::string> error) {
            finish(code, std::move(error));
        });
    return true;
}

void SipPhone::interrupt(std::string_view signalName) {
    if (stage_ != Stage::running) {
        // Asked twice: leave without waiting for the server.
        done();
        return;
    }
    finish(SipPhoneExitCode::failed,
           "Interrupted by " + std::string(signalName) + " before the scenario completed.");
}

void SipPhone::transportStateChanged(const TransportState& state) {
    switch (state.state) {
        case TransportStateEnum::CONNECTING:
            return;
        case TransportStateEnum::CONNECTED:
            // A timeout message then names a connection failure only if it came after the last
            // successful connection.
            lastTransportError_.reset();
            events_.write(PhoneEvent(PhoneEventKind::transport).text("state", "connected"));
            return;
        case TransportStateEnum::DISCONNECTED: {
            if (state.cause && state.cause->reason_phrase && !state.cause->reason_phrase->empty()) {
                lastTransportError_ = *state.cause->reason_phrase;
            }
            PhoneEvent event(PhoneEventKind::transport);
            event.text("state", "disconnected");
            events_.write(withCause(event, state.cause));
            // While the stack is stopping, this is the close that stopStack waits for. In the
            // earlier stages a lost connection is only reported, and the run goes on.
            if (stage_ == Stage::stoppingStack) {
                done();
            }
            return;
        }
    }
}

void SipPhone::registrationStateChanged(const RegistrationState& state) {
    switch (state.state) {
        case RegistrationStateEnum::REGISTERED:
            onRegistered(state);
            return;
        case RegistrationStateEnum::UNREGISTERED: {
            PhoneEvent event(PhoneEventKind::unregistered);
            events_.write(withCause(event, state.cause));
            return;
        }
        case RegistrationStateEnum::REGISTRATION_FAILED:
            onRegistrationFailed(state);
            return;
        case RegistrationStateEnum::NONE:
            return;
    }
}

void SipPhone::onRegistered(const RegistrationState& state) {
    PhoneEvent event(PhoneEventKind::registered);
    event.text("aor", phoneAddressOfRecord(options_));
    if (const UA* ua = helper_.ua()) {
        event.text("contact", ua->contact().uri.toString());
    }
    events_.write(withCause(event, state.cause));
    // A later registration, such as one after a reconnect, is reported too but must not start the
    // scenario again.
    if (!everRegistered_) {
        everRegistered_ = true;
        startScenario();
    }
}

void SipPhone::onRegistrationFailed(const RegistrationState& state) {
    const ErrorCause cause = state.cause.value_or(ErrorCause{});
    if (registrarDidNotAnswer(cause)) {
        // While registered, the loss is reported as UNREGISTERED next; otherwise say it here.
        if (!helper_.registered()) {
            PhoneEvent event(PhoneEventKind::unregistered);
            events_.write(withCause(event, state.cause));
        }
        return;
    }
    // A failure without a status code shows as 0 in the message.
    const int status = cause.status_code.value_or(0);
    std::string message = "Registration failed: " + std::to_string(status) + " " +
                          cause.reason_phrase.value_or("") + " (" + cause.cause.value_or("") + ")";
    if (cause.cause == ortane::kMalformedChallenge) {
        message += "; the registrar's challenge is malformed, so no credentials were sent.";
    } else if (status == 401 || status == 403 || status == 407) {
        message +=
            "; the registrar refused the credentials: check the user, the password and "
            "the realm.";
    }
    finish(SipPhoneExitCode::failed, std::move(message));
}

void SipPhone::startScenario() {
    if (stage_ != Stage::running) {
        return;
    }
    // On failure startWatching has already ended the run, so the call must not start.
    if (options_.watchExtension && !startWatching()) {
        return;
    }
    if (call_) {
        call_->start();
        return;
    }
    // Without a call, the scenario is to stay for the given time and then complete.
    setTimeout(
        timers_,
        [this] {
            if (stage_ == Stage::running) {
                finish(SipPhoneExitCode::completed);
            }
        },
        options_.stay.count());
}

bool SipPhone::startWatching() {
    try {
        // Kept in a member so that finish() can terminate the subscription.
        watch_ = helper_.subscribe(*options_.watchExtension);
        watch_->subscribe();
    } catch (const std::exception& failure) {
        finish(SipPhoneExitCode::failed, "The dialog events of " + *options_.watchExtension +
                                             " could not be watched: " + failure.what());
        return false;
    }
    return true;
}

// With a limit of 500 ms and no registration yet, the message begins "Timed out after 0.5 s before
// the registration succeeded".
void SipPhone::onTimeout() {
    if (stage_ != Stage::running) {
        return;
    }
    std::string message = "Timed out after " + secondsText(options_.timeout) + " s";
    if (!everRegistered_) {
        message += " before the registration succeeded";
        if (lastTransportError_) {
            message += "; the last connection failed: " + *lastTransportError_;
        }
    } else {
        message += " before the scenario completed";
    }
    finish(SipPhoneExitCode::timedOut, message + ".");
}

// The first caller decides the exit code. The stage changes before the call is hung up and the
// subscription terminated, so if either leads back here, the nested call returns at once.
void SipPhone::finish(SipPhoneExitCode code, std::optional<std::string> error) {
    if (stage_ != Stage::running) {
        return;
    }
    if (error) {
        events_.write(PhoneEvent(PhoneEventKind::error).text("message", *error));
    }
    exitCode_ = code;
    stage_ = Stage::removingRegistration;
    if (call_) {
        call_->hangUp();
    }
    if (watch_) {
        watch_->terminate();
    }
    // With no registration in place there is nothing to remove, so the wait is skipped.
    if (!helper_.registered()) {
        stopStack();
        return;
    }
    // The timer is set before the request, so that an answer arriving at once finds it to cancel.
    // If 2000 ms pass first, the removal counts as unconfirmed, and the stage check ignores a
    // later answer.
    stageTimer_ = setTimeout(
        timers_, [this] { onRegistrationRemoved(false); }, kUnregisterLimitMs);
    helper_.unregister([this](UnregisterOutcome outcome) {
        onRegistrationRemoved(outcome == UnregisterOutcome::removed ||
                              outcome == UnregisterOutcome::notRegistered);
    });
}

void SipPhone::onRegistrationRemoved(bool removed) {
    if (stage_ != Stage::removingRegistration) {
        return;
    }
    timers_.cancelTimer(stageTimer_);
    // Only a run that would have succeeded is turned into a failure here; a timeout or an earlier
    // failure keeps its own code.
    if (!removed && exitCode_ == SipPhoneExitCode::completed) {
        events_.write(PhoneEvent(PhoneEventKind::error)
                          .text("message",
                                "The registrar did not confirm the removal of the "
                                "registration; it stays until it expires."));
        exitCode_ = SipPhoneExitCode::failed;
    }
    stopStack();
}

void SipPhone::stopStack() {
    stage_ = Stage::stoppingStack;
    if (!helper_.ua()) {
        done();
        return;
    }
    // No connection means no close to wait for, so the run ends right after the stop.
    if (!helper_.connected()) {
        helper_.stop();
        done();
        return;
    }
    // Set before the stop, because DISCONNECTED may arrive during it and done() then cancels this
    // timer. After 3000 ms the run ends without the close.
    stageTimer_ = setTimeout(
        timers_, [this] { done(); }, kCloseLimitMs);
    // The transport's close arrives as DISCONNECTED, at once or after the stack's close delay.
    helper_.stop();
}

void SipPhone::done() {
    // The close, its time limit and a second signal can each lead here; this check lets the result
    // be posted only once.
    if (stage_ == Stage::done) {
        return;
    }
    stage_ = Stage::done;
    timers_.cancelTimer(stageTimer_);
    helper_.removeSipUaHelperListener(*this);
    // Reported from a turn of its own, so that the caller may end the loop and drop the phone.
    loop_.post([finished = finished_, code = exitCode_] { finished(code); });
}

void SipPhone::callStateChanged(const std::shared_ptr<Call>& call, const CallState& state) {
    if (call_) {
        call_->onCallState(call, state);
    }
}

void SipPhone::onNewNotify(const Notify& notify) {
    if (!notify.request) {
        return;
    }
    // A NOTIFY that names no dialog (the watched extension is idle) says "none".
    const std::optional<std::string_view> state = firstDialogState(notify.request->body);
    events_.write(PhoneEvent(PhoneEventKind::presence)
                      .text("extension", options_.watchExtension.value_or(""))
                      .text("state", state.value_or("none")));
}

void SipPhone::onNewReinvite(const EventReInvite& event) {
    // The re-INVITE is answered through the event's callback, with options built by the helper; an
    // empty std::function would throw if called.
    if (event.callback) {
        event.callback(helper_.buildCallOptions(true));
    }
}

}  // namespace ortane::tools
