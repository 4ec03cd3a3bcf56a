#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ortane {

class EventManager;
class IncomingRequest;
class UA;

// What the user agent and the facade need of a subscription made by this user agent. It
// registers itself (UA::newSubscriber) under its Call-ID and takes itself out when it ends.
class UaSubscriber {
public:
    virtual ~UaSubscriber() = default;

    // The subscription's Call-ID: the registry key.
    virtual const std::string& id() const = 0;
    // The subscriber's own event manager, on which it emits EventNotify and its state events.
    virtual EventManager& eventManager() = 0;
    // Sends the initial SUBSCRIBE, or a refresh once the subscription runs.
    virtual void subscribe() = 0;
    virtual void terminate() = 0;
    // A NOTIFY of this subscription that arrived before its dialog existed.
    virtual void receiveNotify(const std::shared_ptr<IncomingRequest>& notify) = 0;
};

// Makes the subscriptions of a user agent. The subscription layer installs one; without it the
// user agent makes none.
class SubscriberFactory {
public:
    virtual ~SubscriberFactory() = default;

    // A new, not yet sent subscription of `ua` to `target`; the caller subscribes it.
    virtual std::shared_ptr<UaSubscriber> subscribe(UA& ua, std::string_view target) = 0;
};

}  // namespace ortane
