#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace ortane::tools {

// The events sip-phone reports, one JSON object per line each.
enum class PhoneEventKind {
    transport,  // connected, or disconnected with its cause
    registered,
    unregistered,  // the registration was removed or lost
    incoming,
    progress,
    confirmed,
    media,  // with the packets received
    dtmf,
    held,
    resumed,
    transfer,
    presence,
    ended,  // with its cause
    error,
};

std::string_view phoneEventName(PhoneEventKind kind);

// One event: its kind and its fields, kept in the order they were added.
class PhoneEvent {
public:
    explicit PhoneEvent(PhoneEventKind kind) : kind_(kind) {}

    PhoneEvent& text(std::string_view key, std::string_view value);
    PhoneEvent& number(std::string_view key, std::int64_t value);
    PhoneEvent& flag(std::string_view key, bool value);

    PhoneEventKind kind() const { return kind_; }

    // {"event":"<kind>","elapsed_ms":<elapsed>,<fields>} on one line, without the line end.
    std::string jsonLine(std::int64_t elapsedMs) const;

private:
    PhoneEventKind kind_;
    std::string fields_;  // ,"key":value pairs as JSON
};

// Writes each event as its own line and flushes it, so that a reader of a pipe sees every event
// the moment it happens.
class EventWriter {
public:
    // `elapsedMs` says how long the run has lasted, in milliseconds.
    EventWriter(std::ostream& out, std::function<std::int64_t()> elapsedMs)
        : out_(out), elapsedMs_(std::move(elapsedMs)) {}

    void write(const PhoneEvent& event);

private:
    std::ostream& out_;
    std::function<std::int64_t()> elapsedMs_;
};

}  // namespace ortane::tools
