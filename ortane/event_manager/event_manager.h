#pragma once

#include <functional>
#include <typeindex>
#include <utility>
#include <vector>

#include "ortane/event_manager/event_callback.h"
#include "ortane/event_manager/event_type.h"

namespace ortane {

class Logger;

// How stack components report to their owners: callbacks registered per exact event class, called
// synchronously in registration order. A callback that throws is logged at error level and the
// others still run; a failure never reaches the emitter.
//
//   auto onFailed = events.on<EventCallFailed>([](const EventCallFailed& e) { ... });
//   events.emit(EventCallFailed{...});
//   events.remove(onFailed);
class EventManager {
public:
    explicit EventManager(Logger& logger) : logger_(logger) {}
    // Stack components such as transactions are event managers themselves.
    virtual ~EventManager() = default;

    // Registers `handler` for Event and returns the callback that stands for it.
    template <typename Event>
    EventCallback on(std::function<void(const Event&)> handler) {
        EventCallback callback = EventCallback::of<Event>(std::move(handler));
        on(callback);
        return callback;
    }

    // Registers `callback` for its event class; one registered before moves to the end.
    void on(const EventCallback& callback) { addListener(callback.eventType(), callback); }

    // Unregisters `callback`; warns when its class has a list that does not hold it.
    void remove(const EventCallback& callback);

    // Calls every callback registered for the exact class of `event` when the emission began.
    void emit(const EventType& event) const;

    template <typename Event>
    bool hasListeners() const {
        return hasListeners(typeid(Event));
    }
    bool hasListeners(std::type_index eventType) const;

    // Registers here every callback of `other`, class by class, in `other`'s order.
    void addAllEventHandlers(const EventManager& other);

private:
    using CallbackList = std::vector<EventCallback>;

    void addListener(std::type_index eventType, const EventCallback& callback);
    const CallbackList* listFor(std::type_index eventType) const;
    CallbackList* listFor(std::type_index eventType);

    Logger& logger_;
    // In the order the classes were first registered.
    std::vector<std::pair<std::type_index, CallbackList>> listeners_;
};

}  // namespace ortane
