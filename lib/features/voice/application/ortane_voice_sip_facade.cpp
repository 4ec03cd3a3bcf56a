#include "lib/features/voice/application/ortane_voice_sip_facade.h"

#include <algorithm>
#include <stdexcept>

#include "ortane/api/call.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/incoming_message.h"
#include "ortane/base/logger.h"
#include "ortane/ua/registrator.h"
#include "ortane/session/rtc_session.h"
#include "ortane/session/rtc_session_factory.h"
#include "ortane/subscription/subscriber.h"
#include "ortane/ua/ua.h"
#include "ortane/ua/ua_subscriber.h"

namespace nembra {

class OrtaneVoiceSipFacade::CallHandle final : public VoiceSipCall {
public:
    explicit CallHandle(std::shared_ptr<ortane::Call> call) : call_(std::move(call)) {}

    std::optional<std::string> id() const override {
        if (call_->id().empty()) {
            return std::nullopt;
        }
        return call_->id();
    }
    ortane::Direction direction() const override { return call_->direction(); }
    std::string remoteIdentity() const override { return call_->remote_identity(); }
    std::string remoteDisplayName() const override { return call_->remote_display_name(); }
    bool remoteHasVideo() const override { return call_->remote_has_video(); }
    std::optional<std::int64_t> appAttempt() const override {
        const auto session = call_->rtcSession();
        return session ? session->data.appAttempt : std::nullopt;
    }
    void answer(const ortane::CallOptions& options) override { call_->answer(options); }
    void hangup(const ortane::TerminateOptions& options) override { call_->hangup(options); }
    void mute() override { call_->mute(); }
    void unmute() override { call_->unmute(); }
    void sendDtmf(std::string_view tones, const ortane::DtmfOptions& options) override {
        call_->sendDTMF(tones, options);
    }

private:
    std::shared_ptr<ortane::Call> call_;
};

OrtaneVoiceSipFacade::OrtaneVoiceSipFacade(std::unique_ptr<ortane::Logger> logger,
                                           ortane::SipStackServices services,
                                           ortane::MediaEngine& media)
    : helper_(std::move(logger), services) {
    helper_.setCallSessionFactory(std::make_shared<ortane::RTCSessionFactory>(media));
    helper_.setSubscriberFactory(std::make_shared<ortane::DialogEventSubscriberFactory>());
    helper_.addSipUaHelperListener(*this);
}

OrtaneVoiceSipFacade::~OrtaneVoiceSipFacade() {
    helper_.removeSipUaHelperListener(*this);
    listeners_.clear();
}

void OrtaneVoiceSipFacade::start(const ortane::UaSettings& settings) {
    helper_.start(settings);
}

void OrtaneVoiceSipFacade::stop() {
    helper_.stop();
}

bool OrtaneVoiceSipFacade::hasUserAgent() const {
    return helper_.ua() != nullptr;
}

bool OrtaneVoiceSipFacade::userAgentRegistered() const {
    return helper_.ua() && helper_.ua()->isRegistered();
}

void OrtaneVoiceSipFacade::unregister(UnregisterDone done) {
    helper_.unregister([done = std::move(done)](ortane::UnregisterOutcome outcome) {
        if (outcome == ortane::UnregisterOutcome::failed) {
            done("The registrar did not remove the binding");
        } else {
            done(std::nullopt);
        }
    });
}

bool OrtaneVoiceSipFacade::call(std::string_view target, ortane::PlaceCallOptions options) {
    return helper_.call(target, std::move(options));
}

ortane::CallOptions OrtaneVoiceSipFacade::callOptions(bool voiceOnly) {
    return helper_.buildCallOptions(voiceOnly);
}

void OrtaneVoiceSipFacade::subscribe(std::string_view target) {
    auto subscription = helper_.subscribe(target);
    if (!subscription) {
        throw std::runtime_error("The SIP stack made no subscription");
    }
    if (const auto previous = subscriptions_.find(target); previous != subscriptions_.end()) {
        // Two subscriptions for one extension would interleave their document versions.
        auto replaced = std::move(previous->second);
        subscriptions_.erase(previous);
        replaced->terminate();
    }
    subscription->subscribe();
    subscriptions_.emplace(std::string(target), std::move(subscription));
}

void OrtaneVoiceSipFacade::addListener(VoiceSipListener& listener) {
    if (std::find(listeners_.begin(), listeners_.end(), &listener) == listeners_.end()) {
        listeners_.push_back(&listener);
    }
}

void OrtaneVoiceSipFacade::removeListener(VoiceSipListener& listener) {
    std::erase(listeners_, &listener);
}

template <typename Deliver>
void OrtaneVoiceSipFacade::deliver(Deliver deliver) {
    // A listener may remove itself, or another, while it is told.
    const auto listeners = listeners_;
    for (VoiceSipListener* listener : listeners) {
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
            deliver(*listener);
        }
    }
}

void OrtaneVoiceSipFacade::callStateChanged(const std::shared_ptr<ortane::Call>& call,
                                            const ortane::CallState& state) {
    auto& handle = calls_[call.get()];
    if (!handle) {
        handle = std::make_shared<CallHandle>(call);
    }
    const std::shared_ptr<VoiceSipCall> delivered = handle;
    if (state.state == ortane::CallStateEnum::ENDED ||
        state.state == ortane::CallStateEnum::FAILED) {
        calls_.erase(call.get());
    }
    deliver([&](VoiceSipListener& listener) { listener.callStateChanged(delivered, state); });
}

void OrtaneVoiceSipFacade::transportStateChanged(const ortane::TransportState& state) {
    deliver([&](VoiceSipListener& listener) { listener.transportStateChanged(state); });
}

void OrtaneVoiceSipFacade::registrationStateChanged(const ortane::RegistrationState& state) {
    deliver([&](VoiceSipListener& listener) { listener.registrationStateChanged(state); });
}

void OrtaneVoiceSipFacade::onNewNotify(const ortane::Notify& notify) {
    if (!notify.request) {
        return;
    }
    VoiceSipNotify read;
    read.event = notify.request->getHeader("Event");
    read.subscriptionState = notify.request->getHeader("Subscription-State");
    if (!notify.request->body.empty()) {
        read.body = notify.request->body;
    }
    deliver([&](VoiceSipListener& listener) { listener.onNewNotify(read); });
}

void OrtaneVoiceSipFacade::onNewReinvite(const ortane::EventReInvite& event) {
    VoiceSipReinvite reinvite{event.callback};
    deliver([&](VoiceSipListener& listener) { listener.onNewReinvite(reinvite); });
}

}  // namespace nembra
