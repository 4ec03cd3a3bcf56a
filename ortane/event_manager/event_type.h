#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ortane {

class RTCSession;

// The base of every event record. An event is delivered only to callbacks registered for its
// exact class, never to those of a base class.
class EventType {
public:
    virtual ~EventType() = default;

    // The event's class name, e.g. "EventCallFailed".
    virtual std::string_view typeName() const = 0;

    std::string toString() const { return std::string(typeName()); }
};

// The base of the events that a call session emits about itself.
class CallEvent : public EventType {
public:
    CallEvent() = default;
    // `sessionId` is the session's own identifier, read at the moment the event is made.
    CallEvent(std::shared_ptr<RTCSession> session, std::string sessionId)
        : session(std::move(session)), sessionId_(std::move(sessionId)) {}

    std::shared_ptr<RTCSession> session;

    // The emitting session's identifier; none for an event without a session.
    const std::optional<std::string>& id() const { return sessionId_; }

private:
    std::optional<std::string> sessionId_;
};

// Gives an event class its name: `struct EventX final : EventRecord<EventX> { ... }`, where
// EventX declares `static constexpr std::string_view kTypeName = "EventX";`.
template <typename Self, typename Base = EventType>
class EventRecord : public Base {
public:
    using Base::Base;

    std::string_view typeName() const override { return Self::kTypeName; }
};

}  // namespace ortane
