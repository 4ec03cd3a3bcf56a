/*
 * Turns phone events into lines of JSON. An event gathers its fields as already encoded text
 * through chained calls, and the writer supplies the elapsed time when it prints the line.
 */
#include "tools/sip_phone/event_writer.h"

#include "tools/json_text/json_text.h"

namespace ortane::tools {

std::string_view phoneEventName(PhoneEventKind kind) {
    switch (kind) {
        case PhoneEventKind::transport:
            return "transport";
        case PhoneEventKind::registered:
            return "registered";
        case PhoneEventKind::unregistered:
            return "unregistered";
        case PhoneEventKind::incoming:
            return "incoming";
        case PhoneEventKind::progress:
            return "progress";
        case PhoneEventKind::confirmed:
            return "confirmed";
        case PhoneEventKind::media:
            return "media";
        case PhoneEventKind::dtmf:
            return "dtmf";
        case PhoneEventKind::held:
            return "held";
        case PhoneEventKind::resumed:
            return "resumed";
        case PhoneEventKind::transfer:
            return "transfer";
        case PhoneEventKind::presence:
            return "presence";
        case PhoneEventKind::ended:
            return "ended";
        case PhoneEventKind::error:
            return "error";
    }
    // Reached only with a value outside the enumerators. The switch has no default, so a compiler
    // can warn about a kind left without a name.
    return "error";
}

PhoneEvent& PhoneEvent::text(std::string_view key, std::string_view value) {
    // The leading comma fits because jsonLine puts two members before the fields. A key added
    // twice appears twice.
    fields_ += "," + jsonString(key) + ":" + jsonString(value);
    return *this;
}

PhoneEvent& PhoneEvent::number(std::string_view key, std::int64_t value) {
    fields_ += "," + jsonString(key) + ":" + std::to_string(value);
    return *this;
}

PhoneEvent& PhoneEvent::flag(std::string_view key, bool value) {
    fields_ += "," + jsonString(key) + ":" + (value ? "true" : "false");
    return *this;
}

std::string PhoneEvent::jsonLine(std::int64_t elapsedMs) const {
    // A dtmf event with the text field "tone" set to "5", written at 1200 ms, gives
    // {"event":"dtmf","elapsed_ms":1200,"tone":"5"}.
    return "{\"event\":" + jsonString(phoneEventName(kind_)) +
           ",\"elapsed_ms\":" + std::to_string(elapsedMs) + fields_ + "}";
}

void EventWriter::write(const PhoneEvent& event) {
    out_ << event.jsonLine(elapsedMs_()) << '\n' << std::flush;
}

}  // namespace ortane::tools
