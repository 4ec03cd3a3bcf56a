/*
 * Connects the voice service to the SIP stack's helper: requests go down through helper_, and the
 * stack's events come back through the private overrides, which convert them where needed and hand
 * them to the listeners through deliver(). A call gets one CallHandle at its first state event and
 * keeps it until it ends or fails, so listeners meet the same object throughout. The handle looks
 * up the call's session anew for each question, because there may be none. Subscriptions are kept
 * by target.
 */
#include "lib/features/voice/application/ortane_voice_sip_facade.h"

#include <algorithm>
#include <stdexcept>

#include "ortane/api/call.h"
#include "ortane/base/logger.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/session/rtc_session.h"
#include "ortane/session/rtc_session_factory.h"
#include "ortane/subscription/subscriber.h"
#include "ortane/ua/registrator.h"
#include "ortane/ua/ua.h"
#include "ortane/ua/ua_subscriber.h"

namespace nembra {

// Presents one stack call as a VoiceSipCall. It shares ownership of the call, so a listener that
// keeps the handle can still use it after the facade has dropped its own reference.
class OrtaneVoiceSipFacade::CallHandle final : public VoiceSipCall {
public:
    explicit CallHandle(std::shared_ptr<ortane::Call> call) : call_(std::move(call)) {}

    std::optional<std::string> id() const override {
        // The stack's empty id is reported as none, so callers need not test for an empty string.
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

    bool sessionEnded() const override {
        const auto session = call_->rtcSession();
        // A call without a session counts as ended, while locallyHeld() then answers false.
        return !session || session->isEnded();
    }
    bool locallyHeld() const override {
        const auto session = call_->rtcSession();
        return session && session->isOnHold().local;
    }
    bool hold(std::function<void(bool)> done) override { return reoffer(true, std::move(done)); }
    bool unhold(std::function<void(bool)> done) override { return reoffer(false, std::move(done)); }
    std::optional<std::string> initialCallId() const override {
        const auto session = call_->rtcSession();
        if (!session) {
            return std::nullopt;
        }
        // The outgoing INVITE is asked first, then the incoming one; a session with neither gives
        // none.
        if (session->outgoingInvite()) {
            return session->outgoingInvite()->call_id;
        }
        if (session->incomingInvite()) {
            return session->incomingInvite()->call_id;
        }
        return std::nullopt;
    }
    std::optional<std::string> fromTag() const override {
        const auto session = call_->rtcSession();
        return session ? session->from_tag() : std::nullopt;
    }
    std::optional<std::string> toTag() const override {
        const auto session = call_->rtcSession();
        return session ? session->to_tag() : std::nullopt;
    }
    // Throws when the call has no session, and returns false when the session started no REFER.
    // The results arrive later through the events.
    bool refer(std::string_view target, const std::optional<ortane::ReplacesDialog>& replaces,
               VoiceSipReferEvents events) override {
        const auto session = call_->rtcSession();
        if (!session) {
            throw std::runtime_error("The call has no session");
        }
        // This request gets an event manager of its own, so its handlers hear about this REFER and
        // no other. Each handler copies its callback, since the events parameter is gone once the
        // method returns, and checks it because a callback may be left empty.
        auto handlers = std::make_shared<ortane::EventManager>(session->ua().logger());
        handlers->on<ortane::EventReferAccepted>(
            [accepted = events.accepted](const ortane::EventReferAccepted& event) {
                if (accepted) {
                    accepted(event.status_line);
                }
            });
        handlers->on<ortane::EventReferFailed>(
            [failed = events.failed](const ortane::EventReferFailed& event) {
                if (failed) {
                    failed(event.status_line);
                }
            });
        handlers->on<ortane::EventReferRequestFailed>(
            [requestFailed = events.requestFailed](const ortane::EventReferRequestFailed& event) {
                if (!requestFailed) {
                    return;
                }
                // A response with status 603 reports 603, one without a status code reports 0, and
                // no response at all reports none.
                if (event.response) {
                    requestFailed(event.response->status_code.value_or(0));
                } else {
                    requestFailed(std::nullopt);
                }
            });
        ortane::ReferOptions options;
        options.replaces = replaces;
        options.eventHandlers = std::move(handlers);
        return session->refer(target, options) != nullptr;
    }
    // Tells the caller once the call is over: false for a normal end, true for a failure. The
    // callback is called without a check, so it must not be empty.
    int watchEnd(std::function<void(bool)> ended) override {
        const auto session = call_->rtcSession();
        // Numbers start at 1 and one is used up even without a session; unwatchEnd() finds no
        // entry for such a number and simply returns.
        const int watch = ++lastWatch_;
        if (!session) {
            return watch;
        }
        Watch callbacks;
        callbacks.ended = session->on<ortane::EventCallEnded>(
            [ended](const ortane::EventCallEnded&) { ended(false); });
        callbacks.failed = session->on<ortane::EventCallFailed>(
            [ended](const ortane::EventCallFailed&) { ended(true); });
        watches_.emplace(watch, std::move(callbacks));
        return watch;
    }
    void unwatchEnd(int watch) override {
        const auto found = watches_.find(watch);
        if (found == watches_.end()) {
            return;
        }
        // If the session is already gone there is nothing to detach from, and the entry alone is
        // dropped. Both optionals can be dereferenced because watchEnd() fills them before storing
        // the entry.
        if (const auto session = call_->rtcSession()) {
            session->remove(*found->second.ended);
            session->remove(*found->second.failed);
        }
        watches_.erase(found);
    }

private:
    struct Watch {
        std::optional<ortane::EventCallback> ended;
        std::optional<ortane::EventCallback> failed;
    };

    // Shared by hold and unhold. Without a session it returns false and never calls done;
    // otherwise the return value is the session's immediate answer, and done receives the outcome
    // of the re-offer later.
    bool reoffer(bool held, std::function<void(bool)> done) {
        const auto session = call_->rtcSession();
        if (!session) {
            return false;
        }
        ortane::ReofferDone answered =
            [done = std::move(done)](const ortane::ReofferOutcome& outcome) {
                if (done) {
                    done(outcome.ok());
                }
            };
        return held ? session->hold(std::move(answered)) : session->unhold(std::move(answered));
    }

    std::shared_ptr<ortane::Call> call_;
    std::map<int, Watch> watches_;
    int lastWatch_ = 0;
};

OrtaneVoiceSipFacade::OrtaneVoiceSipFacade(std::unique_ptr<ortane::Logger> logger,
                                           ortane::SipStackServices services,
                                           ortane::MediaEngine& media)
    : helper_(std::move(logger), services) {
    helper_.setCallSessionFactory(std::make_shared<ortane::RTCSessionFactory>(media));
    helper_.setSubscriberFactory(std::make_shared<ortane::DialogEventSubscriberFactory>());
    helper_.addSipUaHelperListener(*this);
}

// Detaches from the helper first. helper_ is declared before the other members and so destroyed
// after them; an event during its teardown would otherwise reach containers that no longer exist.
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
    // Asks the user agent itself, where registered() asks the helper; without a user agent the
    // answer is false.
    return helper_.ua() && helper_.ua()->isRegistered();
}

// Reports none on success and a text on failure. Any outcome other than failed counts as success.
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
    // Checked before the old subscription is touched, so a target that gets no new one keeps what
    // it has.
    if (!subscription) {
        throw std::runtime_error("The SIP stack made no subscription");
    }
    if (const auto previous = subscriptions_.find(target); previous != subscriptions_.end()) {
        // Two subscriptions for one extension would interleave their document versions.
        auto replaced = std::move(previous->second);
        // Taken out of the map before it is terminated, so anything terminate() sets off no longer
        // finds it there. The erase is also what lets the emplace below work, since emplace leaves
        // an existing key unchanged.
        subscriptions_.erase(previous);
        replaced->terminate();
    }
    subscription->subscribe();
    subscriptions_.emplace(std::string(target), std::move(subscription));
}

void OrtaneVoiceSipFacade::addListener(VoiceSipListener& listener) {
    // Adding a listener twice has no effect, so it hears each event once. The pointer is not
    // owned: a listener must be removed before it is destroyed.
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
    // Walks the copy but checks the live list before each call. With listeners A, B and C, if A
    // removes B, then B is skipped and C is still told. One added meanwhile first hears the next
    // event.
    for (VoiceSipListener* listener : listeners) {
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
            deliver(*listener);
        }
    }
}

void OrtaneVoiceSipFacade::callStateChanged(const std::shared_ptr<ortane::Call>& call,
                                            const ortane::CallState& state) {
    // Creates an empty entry for a call not seen before, which is filled just below.
    auto& handle = calls_[call.get()];
    if (!handle) {
        handle = std::make_shared<CallHandle>(call);
    }
    // A separate reference, because handle points into the map and dangles once the entry is
    // erased.
    const std::shared_ptr<VoiceSipCall> delivered = handle;
    if (state.state == ortane::CallStateEnum::ENDED ||
        state.state == ortane::CallStateEnum::FAILED) {
        // The stored handle keeps the stack's call alive, so an ended call would otherwise stay in
        // memory with the facade. The listeners still receive it through the copy.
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

// Copies out the two headers and the body, so listeners need no stack types. An empty body is
// reported as none, and an event without a request is dropped.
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
