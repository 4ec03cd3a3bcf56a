/*
 * Scripts a SIP stack at the facade boundary: requests are recorded, and the test raises the
 * events a real stack would report. Facade requests go into a shared record that outlives the
 * facade, while each call keeps its own lists. Emit methods update the facade's flags where they
 * apply, then pass the event to the listeners. Unregistering and re-offers can be answered at once
 * or left open until the test finishes them.
 */
#include "support/fake_voice_sip_facade.h"

#include <algorithm>
#include <stdexcept>

namespace nembra::testing {

void FakeVoiceSipCall::maybeFail() {
    // The failure is cleared before the throw, so it hits one request and the next goes through.
    if (auto failure = std::exchange(failNext, std::nullopt)) {
        throw std::runtime_error(*failure);
    }
}

void FakeVoiceSipCall::answer(const ortane::CallOptions& options) {
    // Comes before the recording here and in the methods below, so a request that throws leaves no
    // trace in the lists.
    maybeFail();
    answers.push_back(options);
}

void FakeVoiceSipCall::hangup(const ortane::TerminateOptions& options) {
    maybeFail();
    hangups.push_back(options);
}

void FakeVoiceSipCall::mute() {
    maybeFail();
    ++mutes;
}

void FakeVoiceSipCall::unmute() {
    maybeFail();
    ++unmutes;
}

void FakeVoiceSipCall::sendDtmf(std::string_view tones, const ortane::DtmfOptions& options) {
    maybeFail();
    dtmf.push_back({std::string(tones), options});
}

bool FakeVoiceSipCall::hold(std::function<void(bool)> done) {
    return reoffer(true, std::move(done));
}

bool FakeVoiceSipCall::unhold(std::function<void(bool)> done) {
    return reoffer(false, std::move(done));
}

bool FakeVoiceSipCall::reoffer(bool hold, std::function<void(bool)> done) {
    maybeFail();
    // A refused re-offer returns false, is not recorded and never runs `done`; an accepted one
    // stays open until answerReoffer().
    if (!reofferAnswer) {
        return false;
    }
    reoffers.push_back({hold, std::move(done)});
    if (autoConfirmReoffers) {
        // This runs `done` before hold() or unhold() returns. It answers the oldest open re-offer,
        // which is an earlier one if any was left waiting.
        answerReoffer(*autoConfirmReoffers);
    }
    return true;
}

void FakeVoiceSipCall::answerReoffer(bool confirmed) {
    for (auto& open : reoffers) {
        if (!open.answered) {
            // Marked before the callback, so a nested answerReoffer() moves on to the next open
            // entry.
            open.answered = true;
            if (confirmed) {
                held = open.hold;
            }
            // Copied because `done` may start another re-offer, and growing the list may move this
            // entry.
            const auto done = open.done;
            if (done) {
                done(confirmed);
            }
            return;
        }
    }
}

std::optional<std::string> FakeVoiceSipCall::initialCallId() const {
    // Unlike `failNext`, this failure stays until the test clears it.
    if (failCallId) {
        throw std::runtime_error(*failCallId);
    }
    return callId;
}

bool FakeVoiceSipCall::refer(std::string_view target,
                             const std::optional<ortane::ReplacesDialog>& replaces,
                             VoiceSipReferEvents events) {
    maybeFail();
    if (!referAnswer) {
        return false;
    }
    // The events are kept with the request so that the test can report the refer's progress later.
    refers.push_back({std::string(target), replaces, std::move(events)});
    return true;
}

int FakeVoiceSipCall::watchEnd(std::function<void(bool)> ended) {
    endWatchers_.emplace(++lastWatch_, std::move(ended));
    return lastWatch_;
}

void FakeVoiceSipCall::unwatchEnd(int watch) {
    endWatchers_.erase(watch);
}

void FakeVoiceSipCall::endSession(bool failed) {
    ended = true;
    // The copy lets watchers come and go during the loop, and the check below skips one that an
    // earlier watcher removed. Watchers stay registered afterwards.
    const auto watchers = endWatchers_;
    for (const auto& [watch, ended] : watchers) {
        if (endWatchers_.contains(watch)) {
            ended(failed);
        }
    }
}

FakeVoiceSipFacade::FakeVoiceSipFacade(std::shared_ptr<FakeFacadeRecord> record)
    : record_(std::move(record)) {}

FakeVoiceSipFacade::~FakeVoiceSipFacade() {
    record_->destroyed = true;
}

void FakeVoiceSipFacade::finishUnregister(std::optional<std::string> failure) {
    // Taken out first, so an unregister() made from one of these callbacks waits for the next
    // finish.
    auto pending = std::exchange(pendingUnregisters_, {});
    for (auto& done : pending) {
        done(failure);
    }
}

template <typename Deliver>
void FakeVoiceSipFacade::deliver(Deliver deliver) {
    const auto listeners = listeners_;
    for (VoiceSipListener* listener : listeners) {
        // A listener may remove another, or destroy it after removal, during delivery; checking
        // the live list avoids calling a pointer that is no longer registered.
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
            deliver(*listener);
        }
    }
}

void FakeVoiceSipFacade::emitTransport(ortane::TransportStateEnum state,
                                       std::optional<ortane::ErrorCause> cause) {
    // Set before delivery so listeners read flags that match the event. Any state other than these
    // two clears both.
    isConnected = state == ortane::TransportStateEnum::CONNECTED;
    isConnecting = state == ortane::TransportStateEnum::CONNECTING;
    const ortane::TransportState transport{state, std::move(cause)};
    deliver([&](VoiceSipListener& listener) { listener.transportStateChanged(transport); });
}

void FakeVoiceSipFacade::emitRegistration(ortane::RegistrationStateEnum state,
                                          std::optional<ortane::ErrorCause> cause) {
    isRegistered = state == ortane::RegistrationStateEnum::REGISTERED;
    const ortane::RegistrationState registration{state, std::move(cause)};
    deliver([&](VoiceSipListener& listener) { listener.registrationStateChanged(registration); });
}

void FakeVoiceSipFacade::emitCall(const std::shared_ptr<FakeVoiceSipCall>& call,
                                  ortane::CallState state) {
    const std::shared_ptr<VoiceSipCall> delivered = call;
    deliver([&](VoiceSipListener& listener) { listener.callStateChanged(delivered, state); });
}

void FakeVoiceSipFacade::emitCall(const std::shared_ptr<FakeVoiceSipCall>& call,
                                  ortane::CallStateEnum state) {
    ortane::CallState callState;
    callState.state = state;
    emitCall(call, callState);
}

void FakeVoiceSipFacade::emitNotify(VoiceSipNotify notify) {
    deliver([&](VoiceSipListener& listener) { listener.onNewNotify(notify); });
}

void FakeVoiceSipFacade::emitReinvite(VoiceSipReinvite reinvite) {
    deliver([&](VoiceSipListener& listener) { listener.onNewReinvite(reinvite); });
}

void FakeVoiceSipFacade::reportRegistered() {
    userAgentExists = true;
    // Transport is reported first, so listeners hear of the registration on a connection they
    // already know.
    emitTransport(ortane::TransportStateEnum::CONNECTED);
    emitRegistration(ortane::RegistrationStateEnum::REGISTERED);
}

void FakeVoiceSipFacade::start(const ortane::UaSettings& settings) {
    if (auto failure = std::exchange(failNextStart, std::nullopt)) {
        throw std::runtime_error(*failure);
    }
    record_->starts.push_back(settings);
    userAgentExists = true;
    isConnecting = true;
}

void FakeVoiceSipFacade::stop() {
    ++record_->stops;
    // Listeners are not told and `userAgentExists` stays as it was; a test wanting the events must
    // emit them.
    isConnected = isConnecting = isRegistered = false;
}

void FakeVoiceSipFacade::unregister(UnregisterDone done) {
    ++record_->unregisters;
    if (unregisterAnswer) {
        done(*unregisterAnswer);
    } else {
        pendingUnregisters_.push_back(std::move(done));
    }
}

bool FakeVoiceSipFacade::call(std::string_view target, ortane::PlaceCallOptions options) {
    ortane::CallOptions callOptions = this->callOptions(options.voiceOnly);
    if (options.customOptions) {
        // Applied before recording, so the record shows the options as finally edited, and
        // `attempt` below is read from them too.
        options.customOptions(callOptions);
    }
    record_->calls.push_back({std::string(target), callOptions, options.mediaStream});
    // A refused call is still recorded, but `lastCall` keeps pointing at the previous one.
    if (!callAnswer) {
        return false;
    }
    lastCall = std::make_shared<FakeVoiceSipCall>();
    lastCall->sessionId = "out-" + std::to_string(nextSession_++);
    lastCall->callDirection = ortane::Direction::outgoing;
    lastCall->attempt = callOptions.data.appAttempt;
    const auto at = target.find('@');
    lastCall->remoteUser = std::string(target.substr(0, at));
    if (deliverInitiation) {
        emitCall(lastCall, ortane::CallStateEnum::CALL_INITIATION);
    }
    // Thrown after the initiation event, so listeners may already hold the call when the caller
    // sees the failure.
    if (auto failure = std::exchange(failNextCall, std::nullopt)) {
        throw std::runtime_error(*failure);
    }
    return true;
}

ortane::CallOptions FakeVoiceSipFacade::callOptions(bool voiceOnly) {
    ortane::CallOptions options;
    options.audioOnly = voiceOnly;
    return options;
}

void FakeVoiceSipFacade::subscribe(std::string_view target) {
    if (failSubscribe) {
        throw std::runtime_error(*failSubscribe);
    }
    record_->subscriptions.emplace_back(target);
}

void FakeVoiceSipFacade::addListener(VoiceSipListener& listener) {
    listeners_.push_back(&listener);
}

void FakeVoiceSipFacade::removeListener(VoiceSipListener& listener) {
    std::erase(listeners_, &listener);
}

VoiceSipFacadeFactory FakeVoiceSipFacades::factory() {
    return [this] {
        auto record = std::make_shared<FakeFacadeRecord>();
        records_.push_back(record);
        auto facade = std::make_unique<FakeVoiceSipFacade>(record);
        // Not owning: this pointer is good only while the caller keeps the facade. The record
        // remains afterwards, with `destroyed` set.
        current_ = facade.get();
        return facade;
    };
}

QCoro::Task<> FakeRemoteAudioRenderer::initialize() {
    ++record_->initializations;
    if (record_->initializationGate) {
        // Awaits a copy, so the wait does not depend on the record's optional staying set. The
        // initialization was counted before the wait.
        const AsyncOutcome<bool> gate = *record_->initializationGate;
        co_await gate;
    }
}

void FakeRemoteAudioRenderer::setSource(std::shared_ptr<ortane::MediaStream> stream) {
    record_->sources.push_back(std::move(stream));
}

QCoro::Task<> FakeRemoteAudioRenderer::setAudioOutput(std::string deviceId) {
    if (record_->failOutput) {
        // Reaches the caller when it awaits the task; the rejected device is not recorded.
        throw std::runtime_error(*record_->failOutput);
    }
    record_->outputs.push_back(std::move(deviceId));
    co_return;
}

}  // namespace nembra::testing
