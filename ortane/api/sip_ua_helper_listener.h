#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "ortane/base/enums.h"
#include "ortane/event_manager/error_cause.h"

namespace ortane {

class Call;
class IncomingRequest;
class MediaStream;
struct EventReInvite;

enum class CallStateEnum {
    CALL_INITIATION,
    CONNECTING,
    PROGRESS,
    ACCEPTED,
    CONFIRMED,
    HOLD,
    UNHOLD,
    MUTED,
    UNMUTED,
    STREAM,
    ENDED,
    FAILED,
    REFER,
};

// NONE stands for the time before any registration event; the facade never delivers it.
enum class RegistrationStateEnum { NONE, REGISTERED, UNREGISTERED, REGISTRATION_FAILED };

enum class TransportStateEnum { CONNECTING, CONNECTED, DISCONNECTED };

// "CallStateEnum.CONFIRMED", "RegistrationStateEnum.REGISTERED", "TransportStateEnum.CONNECTED".
std::string_view toString(CallStateEnum state);
std::string_view toString(RegistrationStateEnum state);
std::string_view toString(TransportStateEnum state);

// One state of a call; which fields are filled depends on the state.
struct CallState {
    CallStateEnum state = CallStateEnum::CALL_INITIATION;
    std::optional<ErrorCause> cause;       // PROGRESS, ENDED, FAILED
    std::optional<Originator> originator;  // PROGRESS, ENDED, FAILED, HOLD, STREAM
    std::optional<bool> audio;             // MUTED, UNMUTED
    std::shared_ptr<MediaStream> stream;   // STREAM
};

struct RegistrationState {
    RegistrationStateEnum state = RegistrationStateEnum::NONE;
    std::optional<ErrorCause> cause;
};

struct TransportState {
    TransportStateEnum state = TransportStateEnum::DISCONNECTED;
    std::optional<ErrorCause> cause;  // DISCONNECTED
};

// A NOTIFY of one of the facade's subscriptions.
struct Notify {
    std::shared_ptr<const IncomingRequest> request;
};

// What the voice service hears from the stack's facade. Every call comes synchronously, on the
// event loop, from inside the event that caused it (a STREAM state 100 ms later, from a timer).
class SipUaHelperListener {
public:
    virtual ~SipUaHelperListener() = default;

    // Every state of every call, always with the same Call object for one session, after its
    // state was set: CALL_INITIATION first, ENDED or FAILED last.
    virtual void callStateChanged(const std::shared_ptr<Call>& call, const CallState& state) = 0;
    virtual void transportStateChanged(const TransportState& state) = 0;
    virtual void registrationStateChanged(const RegistrationState& state) = 0;
    virtual void onNewNotify(const Notify& notify) = 0;
    // A re-INVITE of a call; the listener accepts it through the event's callback.
    virtual void onNewReinvite(const EventReInvite& event) = 0;
};

}  // namespace ortane
