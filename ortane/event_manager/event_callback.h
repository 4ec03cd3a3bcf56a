#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <utility>

#include "ortane/event_manager/event_type.h"

namespace ortane {

// A callback for one event class, with an identity. Copies of one EventCallback are the same
// callback (equal); two callbacks made separately never are, even from the same function. Keep the
// value returned by EventManager::on to remove or re-register that callback later.
class EventCallback {
public:
    template <typename Event>
    static EventCallback of(std::function<void(const Event&)> handler) {
        static_assert(std::is_base_of_v<EventType, Event>);
        auto target =
            std::make_shared<const Target>(typeid(Event), Event::kTypeName,
                                           [handler = std::move(handler)](const EventType& event) {
                                               // The manager delivers only events whose exact class
                                               // is Event.
                                               handler(static_cast<const Event&>(event));
                                           });
        return EventCallback(std::move(target));
    }

    // The exact event class this callback is for.
    std::type_index eventType() const { return target_->eventType; }
    std::string_view eventTypeName() const { return target_->eventTypeName; }

    void operator()(const EventType& event) const { target_->call(event); }

    friend bool operator==(const EventCallback& a, const EventCallback& b) {
        return a.target_ == b.target_;
    }

private:
    struct Target {
        Target(std::type_index type, std::string_view typeName,
               std::function<void(const EventType&)> function)
            : eventType(type), eventTypeName(typeName), call(std::move(function)) {}

        std::type_index eventType;
        std::string_view eventTypeName;
        std::function<void(const EventType&)> call;
    };

    explicit EventCallback(std::shared_ptr<const Target> target) : target_(std::move(target)) {}

    std::shared_ptr<const Target> target_;
};

}  // namespace ortane
