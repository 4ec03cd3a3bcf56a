#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/dialog/dialog_owner.h"
#include "ortane/event_manager/event_manager.h"
#include "ortane/platform/event_loop.h"
#include "ortane/ua/ua.h"
#include "ortane/ua/ua_subscriber.h"

namespace ortane {

class Dialog;
class IncomingResponse;
class Logger;
class OutgoingRequest;

enum class SubscriberState { init, notifyWait, pending, active, terminated };

// Why a subscription ended; it travels only in the log.
enum class SubscriberTerminationCode {
    subscribeResponseTimeout,
    subscribeTransportError,
    subscribeNonOkResponse,
    subscribeBadOkResponse,
    subscribeFailedAuthentication,
    unsubscribeTimeout,
    receiveFinalNotify,
    receiveBadNotify,
};

// "SubscriberState.active", "SubscriberTerminationCode.receiveFinalNotify" and so on.
std::string_view toString(SubscriberState state);
std::string_view toString(SubscriberTerminationCode code);

// The subscriber side of one dialog-event subscription (RFC 6665 with the "dialog" package of
// RFC 4235). The initial SUBSCRIBE goes out of dialog; its first 2xx makes the subscription's
// dialog, inside which every refresh and the unsubscribe are sent, once each. Each NOTIFY is
// checked and answered; its body reaches the listeners unread as EventNotify.
//
// Events on itself: EventAccepted (the dialog exists), EventPending, EventActive (the state
// changed to it), EventNotify (an accepted NOTIFY with a body), EventTerminated (once, with the
// Subscription-State reason of a final NOTIFY).
//
// The user agent files the subscription under its Call-ID from the moment the initial SUBSCRIBE
// goes out (a NOTIFY may overtake the 2xx) until it ends. The subscriber may outlive its user
// agent; it then does nothing any more.
class Subscriber final : public EventManager,
                         public UaSubscriber,
                         public DialogOwner,
                         public std::enable_shared_from_this<Subscriber> {
public:
    // A subscription of `ua` to `target`, in state init; nothing is sent yet.
    static std::shared_ptr<Subscriber> create(UA& ua, std::string_view target);
    ~Subscriber() override;

    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    // Sends the initial SUBSCRIBE in state init, otherwise a refresh. Throws TypeError "Invalid
    // target: <target>" when the target names no SIP address; nothing is sent then.
    void subscribe() override;

    // UaSubscriber
    const std::string& id() const override { return id_; }
    EventManager& eventManager() override { return *this; }
    // Unsubscribes once; the subscription ends with the final NOTIFY or after 30000 ms.
    void terminate() override;
    void receiveNotify(const std::shared_ptr<IncomingRequest>& notify) override;

    // DialogOwner
    UA& ua() override { return *ua_; }
    void receiveRequest(const std::shared_ptr<IncomingRequest>& request) override;
    bool isEnded() const override { return state_ == SubscriberState::terminated; }

    SubscriberState state() const { return state_; }
    const std::string& target() const { return target_; }

    // The Expires value every subscribing request asks for.
    static constexpr std::int64_t kExpires = 900;
    static constexpr std::int64_t kUnsubscribeTimeoutMs = 30000;
    // A NOTIFY moves the refresh forward only when it ends the subscription this much earlier.
    static constexpr std::int64_t kRescheduleMarginMs = 2000;
    // The shortest wait before a refresh, however short the granted expiry: a notifier granting
    // a second or less would otherwise be refreshed without pause.
    static constexpr std::int64_t kMinimumRefreshDelayMs = 5000;

private:
    Subscriber(UA& ua, std::string_view target);

    // The user agent while it lives; null once it is gone.
    UA* liveUa() const;
    // The stack's logger; only while the user agent lives.
    Logger& logger() const;
    void sendInitialSubscribe(std::vector<std::string> headers);
    void sendSubsequentSubscribe(std::vector<std::string> headers);
    std::shared_ptr<EventManager> outOfDialogHandlers();
    std::shared_ptr<EventManager> inDialogHandlers();
    void receiveSubscribeResponse(const IncomingResponse& response);
    bool createDialog(const IncomingResponse& response);
    void scheduleFromResponse(const IncomingResponse& response);
    void scheduleSubscribe(std::int64_t expires);
    void scheduleFromNotify(std::int64_t expires);
    void receiveNotifyRequest(const std::shared_ptr<IncomingRequest>& request);
    bool notifyMatchesSubscription(IncomingRequest& request);
    void dialogTerminated(SubscriberTerminationCode code,
                          std::optional<std::string> reason = std::nullopt);
    void onRequestTimeout();
    void onTransportError();
    // Wraps fn(Subscriber&, arguments...) for callbacks that may outlive the subscriber; while
    // one runs, the subscriber stays alive even if it leaves the user agent's registry.
    template <typename Fn>
    auto guarded(Fn fn);

    UA* ua_;
    std::weak_ptr<UA*> uaHandle_;
    std::string target_;
    std::string id_;
    std::string from_tag_;
    SubscriberState state_ = SubscriberState::init;
    std::shared_ptr<Dialog> dialog_;
    // When the subscription ends unless refreshed, as last scheduled (the loop's monotonic time).
    std::optional<std::chrono::milliseconds> expires_timestamp_;
    TimerId expires_timer_ = 0;
    bool terminated_ = false;
    TimerId unsubscribe_timeout_timer_ = 0;
    std::string event_name_;
    std::vector<std::string> headers_;
    // The subscribing request that waits for the dialog: only the latest one is worth sending.
    std::optional<std::vector<std::string>> pending_;
};

// Makes dialog-event subscriptions for a user agent: the subscription layer of the stack.
class DialogEventSubscriberFactory final : public SubscriberFactory {
public:
    std::shared_ptr<UaSubscriber> subscribe(UA& ua, std::string_view target) override;
};

}  // namespace ortane
