/*
 * Keeps one callback list per event class and runs the matching list on each emission.
 * Registration, removal and emission all find their list through listFor(), a linear search by
 * exact class. A list stays in place once created, even when its last callback is removed.
 */
#include "ortane/event_manager/event_manager.h"

#include <algorithm>
#include <exception>
#include <string>

#include "ortane/base/logger.h"

namespace ortane {

void EventManager::addListener(std::type_index eventType, const EventCallback& callback) {
    CallbackList* list = listFor(eventType);
    if (list == nullptr) {
        list = &listeners_.emplace_back(eventType, CallbackList{}).second;
    }
    // Erasing before appending keeps a callback from being listed twice: registering A again in
    // [A, B, C] gives [B, C, A].
    if (auto found = std::find(list->begin(), list->end(), callback); found != list->end()) {
        list->erase(found);
    }
    list->push_back(callback);
}

void EventManager::remove(const EventCallback& callback) {
    CallbackList* list = listFor(callback.eventType());
    if (list == nullptr) {
        return;
    }
    auto found = std::find(list->begin(), list->end(), callback);
    if (found == list->end()) {
        logger_.w("Failed to remove any listeners for EventType " +
                  std::string(callback.eventTypeName()));
        return;
    }
    list->erase(found);
}

void EventManager::emit(const EventType& event) const {
    // typeid on a reference to a polymorphic class yields the event's dynamic class, not
    // EventType.
    const CallbackList* list = listFor(typeid(event));
    if (list == nullptr) {
        return;
    }
    // A copy: callbacks may register or remove callbacks, or emit again, while this runs.
    const CallbackList callbacks = *list;
    // A callback removed by an earlier one still runs in this emission; one added now waits for
    // the next.
    for (const EventCallback& callback : callbacks) {
        try {
            callback(event);
        } catch (const std::exception& failure) {
            logger_.e(failure.what(), std::string(failure.what()));
        } catch (...) {
            logger_.e("unknown failure in a " + event.toString() + " callback");
        }
    }
}

bool EventManager::hasListeners(std::type_index eventType) const {
    const CallbackList* list = listFor(eventType);
    return list != nullptr && !list->empty();
}

void EventManager::addAllEventHandlers(const EventManager& other) {
    // Without this check, addListener would erase from and append to the very list being walked.
    if (&other == this) {
        return;
    }
    for (const auto& [eventType, callbacks] : other.listeners_) {
        for (const EventCallback& callback : callbacks) {
            addListener(eventType, callback);
        }
    }
}

const EventManager::CallbackList* EventManager::listFor(std::type_index eventType) const {
    auto found = std::find_if(listeners_.begin(), listeners_.end(),
                              [&](const auto& entry) { return entry.first == eventType; });
    return found == listeners_.end() ? nullptr : &found->second;
}

EventManager::CallbackList* EventManager::listFor(std::type_index eventType) {
    return const_cast<CallbackList*>(std::as_const(*this).listFor(eventType));
}

}  // namespace ortane
