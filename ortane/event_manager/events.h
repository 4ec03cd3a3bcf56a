/*
 * Gives each event of the stack a class of its own, because the class is the key under which
 * EventManager files callbacks and looks them up. EventRecord takes the class as a template
 * argument and turns its kTypeName into the virtual typeName(). Records based on CallEvent also
 * carry a session and its identifier; the others hold just the fields declared here. Messages
 * travel as shared pointers to const, so a receiver may keep one beyond the emission but cannot
 * change it through the record.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/base/enums.h"
#include "ortane/event_manager/error_cause.h"
#include "ortane/event_manager/event_type.h"

namespace ortane {

// Declarations are enough here, since the records only point to these classes or name them as
// function parameters. A receiver that reads their members must include their own headers.
class IncomingMessage;
class IncomingRequest;
class IncomingResponse;
class OutgoingRequest;
class MediaStream;
class Message;
class Options;
class CallOptions;

// The event records of the stack. Each is made by its emitter for one emission, its fields set
// before it is emitted; receivers only read it. A call event carries the emitting session.

struct EventSocketConnecting final : EventRecord<EventSocketConnecting> {
    // Besides typeName(), EventCallback::of reads this constant at registration, when no event
    // exists yet, so a record without it cannot be registered. Delivery goes by class alone; the
    // text serves only as a name, as in log lines.
    static constexpr std::string_view kTypeName = "EventSocketConnecting";
};

struct EventSocketConnected final : EventRecord<EventSocketConnected> {
    static constexpr std::string_view kTypeName = "EventSocketConnected";
};

struct EventSocketDisconnected final : EventRecord<EventSocketDisconnected> {
    static constexpr std::string_view kTypeName = "EventSocketDisconnected";
    // Starts with all three parts missing, which toString() writes as "Code: [null], Cause: null,
    // Reason: null".
    ErrorCause cause;
};

struct EventNewTransaction final : EventRecord<EventNewTransaction> {
    static constexpr std::string_view kTypeName = "EventNewTransaction";
};

struct EventTransactionDestroyed final : EventRecord<EventTransactionDestroyed> {
    static constexpr std::string_view kTypeName = "EventTransactionDestroyed";
};

// Does not say which state was reached. A listener has to ask the transaction itself, as
// DialogRequestSender does when it watches an offer.
struct EventStateChanged final : EventRecord<EventStateChanged> {
    static constexpr std::string_view kTypeName = "EventStateChanged";
};

struct EventOnReceiveResponse final : EventRecord<EventOnReceiveResponse> {
    static constexpr std::string_view kTypeName = "EventOnReceiveResponse";
    // May be null as far as the type goes; DialogRequestSender reads a null response as status 0
    // and then tells the owner nothing.
    std::shared_ptr<const IncomingResponse> response;
    // For a 401 or 407 passed on unanswered because its challenge is malformed: what is wrong.
    std::optional<std::string> malformed_challenge;
};

// Passes through two managers for an in-dialog request: the private one of DialogRequestSender,
// which then emits a new record to the owner's.
struct EventOnRequestTimeout final : EventRecord<EventOnRequestTimeout> {
    static constexpr std::string_view kTypeName = "EventOnRequestTimeout";
};

struct EventOnTransportError final : EventRecord<EventOnTransportError> {
    static constexpr std::string_view kTypeName = "EventOnTransportError";
};

struct EventOnAuthenticated final : EventRecord<EventOnAuthenticated> {
    static constexpr std::string_view kTypeName = "EventOnAuthenticated";
    // DialogRequestSender copies this pointer into the record it emits, so the owner sees the same
    // request object, not a duplicate.
    std::shared_ptr<const OutgoingRequest> request;
};

struct EventOnSuccessResponse final : EventRecord<EventOnSuccessResponse> {
    static constexpr std::string_view kTypeName = "EventOnSuccessResponse";
    std::shared_ptr<const IncomingResponse> response;
};

// For in-dialog requests only the response is taken over from EventOnReceiveResponse;
// malformed_challenge is not part of this record.
struct EventOnErrorResponse final : EventRecord<EventOnErrorResponse> {
    static constexpr std::string_view kTypeName = "EventOnErrorResponse";
    std::shared_ptr<const IncomingResponse> response;
};

// Carries no response, so a receiver cannot tell from the record whether a 408 or a 481 was behind
// it.
struct EventOnDialogError final : EventRecord<EventOnDialogError> {
    static constexpr std::string_view kTypeName = "EventOnDialogError";
};

struct EventRegistered final : EventRecord<EventRegistered> {
    static constexpr std::string_view kTypeName = "EventRegistered";
    // The same type as in EventRegistrationFailed, so a receiver tells success from failure by the
    // event's class, not by the presence of a cause.
    ErrorCause cause;
};

struct EventUnregister final : EventRecord<EventUnregister> {
    static constexpr std::string_view kTypeName = "EventUnregister";
    ErrorCause cause;
};

struct EventRegistrationFailed final : EventRecord<EventRegistrationFailed> {
    static constexpr std::string_view kTypeName = "EventRegistrationFailed";
    ErrorCause cause;
};

struct EventRegistrationExpiring final : EventRecord<EventRegistrationExpiring> {
    static constexpr std::string_view kTypeName = "EventRegistrationExpiring";
};

// The using line brings in CallEvent's constructor, so the session and its identifier are given
// together. A record made without arguments has a null session and an empty id().
struct EventNewRTCSession final : EventRecord<EventNewRTCSession, CallEvent> {
    using EventRecord::EventRecord;
    static constexpr std::string_view kTypeName = "EventNewRTCSession";
};

struct EventCallConnecting final : EventRecord<EventCallConnecting, CallEvent> {
    using EventRecord::EventRecord;
    static constexpr std::string_view kTypeName = "EventCallConnecting";
};

// Not a CallEvent: it names the request but offers neither session nor id().
struct EventSending final : EventRecord<EventSending> {
    static constexpr std::string_view kTypeName = "EventSending";
    std::shared_ptr<const OutgoingRequest> request;
};

struct EventCallProgress final : EventRecord<EventCallProgress, CallEvent> {
    using EventRecord::EventRecord;
    static constexpr std::string_view kTypeName = "EventCallProgress";
    // Optional, so an originator that was not set stays distinct from every value of the enum.
    std::optional<Originator> originator;
    std::shared_ptr<const IncomingResponse> response;
    // Only the status code: the received response's, none for a ringing response sent.
    ErrorCause cause;
};

struct EventCallAccepted final : EventRecord<EventCallAccepted, CallEvent> {
    using EventRecord::EventRecord;
    static constexpr std::string_view kTypeName = "EventCallAccepted";
    std::shared_ptr<const IncomingResponse> response;
};

struct EventCallConfirmed final : EventRecord<EventCallConfirmed, CallEvent> {
    using EventRecord::EventRecord;
    static constexpr std::string_view kTypeName = "EventCallConfirmed";
};

// id() returns the copy taken when the event was made, so it stays readable whatever later becomes
// of the session.
struct EventCallEnded final : EventRecord<EventCallEnded, CallEvent> {
    using EventRecord::EventRecord;
    static constexpr std::string_view kTypeName = "EventCallEnded";
    std::optional<Originator> originator;
    ErrorCause cause;
    std::shared_ptr<const IncomingRequest> request;
};

// Has the same fields as EventCallEnded but is a separate class. A receiver that wants both must
// register for both, as a callback for one never gets the other.
struct EventCallFailed final : EventRecord<EventCallFailed, CallEvent> {
    using EventRecord::EventRecord;
    static constexpr std::string_view kTypeName = "EventCallFailed";
    std::optional<Originator> originator;
    ErrorCause cause;
    std::shared_ptr<const IncomingRequest> request;
};

// Unrelated to EventCallFailed as far as delivery goes, and without a session to identify the
// call.
struct EventFailedUnderScore final : EventRecord<EventFailedUnderScore> {
    static constexpr std::string_view kTypeName = "EventFailedUnderScore";
    ErrorCause cause;
};

struct EventCallHold final : EventRecord<EventCallHold, CallEvent> {
    using EventRecord::EventRecord;
    static constexpr std::string_view kTypeName = "EventCallHold";
    std::optional<Originator> originator;
};

// Unlike EventCallHold, it has no originator, so the record cannot tell who caused the change.
struct EventCallUnhold final : EventRecord<EventCallUnhold, CallEvent> {
    using EventRecord::EventRecord;
    static constexpr std::string_view kTypeName = "EventCallUnhold";
};

struct EventCallMuted final : EventRecord<EventCallMuted, CallEvent> {
    using EventRecord::EventRecord;
    static constexpr std::string_view kTypeName = "EventCallMuted";
    // The two flags are independent and both start false, so an emitter must set each one that
    // applies.
    bool audio = false;
    bool video = false;
};

struct EventCallUnmuted final : EventRecord<EventCallUnmuted, CallEvent> {
    using EventRecord::EventRecord;
    static constexpr std::string_view kTypeName = "EventCallUnmuted";
    bool audio = false;
    bool video = false;
};

struct EventStream final : EventRecord<EventStream, CallEvent> {
    using EventRecord::EventRecord;
    static constexpr std::string_view kTypeName = "EventStream";
    std::optional<Originator> originator;
    // Points to a non-const stream, unlike the messages in these records. A receiver that keeps
    // the pointer shares ownership and so keeps the stream object alive.
    std::shared_ptr<MediaStream> stream;
};

struct EventCallRefer final : EventRecord<EventCallRefer, CallEvent> {
    using EventRecord::EventRecord;
    static constexpr std::string_view kTypeName = "EventCallRefer";
    // Empty, not absent, when the emitter leaves it unset.
    std::string aor;
    // Accepts the transfer: the transferred call is placed with these options.
    std::function<void(const CallOptions&)> accept;
};

// How the application refuses a re-INVITE: a status code from 300 to 699, its reason phrase
// (none: the code's standard phrase) and complete header lines for the reply.
struct ReInviteRejection {
    // With the defaults, ReInviteRejection{} refuses with 403, the standard phrase and no extra
    // header lines. ReInviteRejection{488} changes only the code.
    int status_code = 403;
    std::optional<std::string> reason_phrase;
    std::vector<std::string> extraHeaders;
};

// Both function fields start empty, and calling an empty std::function throws
// std::bad_function_call. When a receiver calls reject from its callback and lets the TypeError
// escape, EventManager::emit catches and logs it, so the emitter never learns of it.
struct EventReInvite final : EventRecord<EventReInvite> {
    static constexpr std::string_view kTypeName = "EventReInvite";
    std::shared_ptr<const IncomingRequest> request;
    bool hasAudio = false;
    bool hasVideo = false;
    // Accepts the re-INVITE with the given call options.
    std::function<void(const CallOptions&)> callback;
    // Refuses it; false when the call is no longer confirmed (nothing is sent). Throws
    // TypeError for a status code outside 300 to 699.
    std::function<bool(const ReInviteRejection&)> reject;
};

// Based on EventType, so the request is the only link to the call concerned.
struct EventUpdate final : EventRecord<EventUpdate> {
    static constexpr std::string_view kTypeName = "EventUpdate";
    std::shared_ptr<const IncomingRequest> request;
};

struct EventReplaces final : EventRecord<EventReplaces> {
    static constexpr std::string_view kTypeName = "EventReplaces";
    std::shared_ptr<const IncomingRequest> request;
};

struct EventNewInfo final : EventRecord<EventNewInfo> {
    static constexpr std::string_view kTypeName = "EventNewInfo";
    std::shared_ptr<const IncomingRequest> request;
};

struct EventNewDTMF final : EventRecord<EventNewDTMF> {
    static constexpr std::string_view kTypeName = "EventNewDTMF";
    // None for a tone that is being sent.
    std::shared_ptr<const IncomingRequest> request;
};

// This record and the media records after it have no payload: a receiver learns that something
// happened and must get any details elsewhere.
struct EventSdp final : EventRecord<EventSdp> {
    static constexpr std::string_view kTypeName = "EventSdp";
};

struct EventIceCandidate final : EventRecord<EventIceCandidate> {
    static constexpr std::string_view kTypeName = "EventIceCandidate";
};

struct EventPeerConnection final : EventRecord<EventPeerConnection> {
    static constexpr std::string_view kTypeName = "EventPeerConnection";
};

// Brings no ErrorCause, unlike EventCallFailed, so the reason for the failure cannot be read from
// the event.
struct EventGetUserMediaFailed final : EventRecord<EventGetUserMediaFailed> {
    static constexpr std::string_view kTypeName = "EventGetUserMediaFailed";
};

struct EventCreateOfferFailed final : EventRecord<EventCreateOfferFailed> {
    static constexpr std::string_view kTypeName = "EventCreateOfferFailed";
};

// kTypeName repeats the class name letter by letter. Nothing in the compiler ties the two, so a
// rename has to change both.
struct EventCreateAnswerFialed final : EventRecord<EventCreateAnswerFialed> {
    static constexpr std::string_view kTypeName = "EventCreateAnswerFialed";
};

struct EventSetLocalDescriptionFailed final : EventRecord<EventSetLocalDescriptionFailed> {
    static constexpr std::string_view kTypeName = "EventSetLocalDescriptionFailed";
};

struct EventSetRemoteDescriptionFailed final : EventRecord<EventSetRemoteDescriptionFailed> {
    static constexpr std::string_view kTypeName = "EventSetRemoteDescriptionFailed";
};

struct EventSucceeded final : EventRecord<EventSucceeded> {
    static constexpr std::string_view kTypeName = "EventSucceeded";
    // Typed as IncomingMessage, whereas EventOnSuccessResponse holds an IncomingResponse, so
    // handlers written for one do not fit the other unchanged.
    std::shared_ptr<const IncomingMessage> response;
};

struct EventOnFialed final : EventRecord<EventOnFialed> {
    static constexpr std::string_view kTypeName = "EventOnFialed";
};

struct EventNewMessage final : EventRecord<EventNewMessage> {
    static constexpr std::string_view kTypeName = "EventNewMessage";
    std::shared_ptr<const IncomingRequest> request;
    std::optional<Originator> originator;
    // Not const, so a receiver can act on this object, while the request beside it is read-only.
    std::shared_ptr<Message> message;
};

struct EventNewOptions final : EventRecord<EventNewOptions> {
    static constexpr std::string_view kTypeName = "EventNewOptions";
    std::shared_ptr<const IncomingRequest> request;
    std::shared_ptr<Options> message;
};

struct EventSipEvent final : EventRecord<EventSipEvent> {
    static constexpr std::string_view kTypeName = "EventSipEvent";
    std::shared_ptr<const IncomingRequest> request;
};

struct EventOnNewSubscribe final : EventRecord<EventOnNewSubscribe> {
    static constexpr std::string_view kTypeName = "EventOnNewSubscribe";
    std::shared_ptr<const IncomingRequest> request;
};

struct EventAccepted final : EventRecord<EventAccepted> {
    static constexpr std::string_view kTypeName = "EventAccepted";
};

struct EventActive final : EventRecord<EventActive> {
    static constexpr std::string_view kTypeName = "EventActive";
};

struct EventPending final : EventRecord<EventPending> {
    static constexpr std::string_view kTypeName = "EventPending";
};

struct EventNotify final : EventRecord<EventNotify> {
    static constexpr std::string_view kTypeName = "EventNotify";
    std::shared_ptr<const IncomingRequest> request;
};

struct EventTerminated final : EventRecord<EventTerminated> {
    static constexpr std::string_view kTypeName = "EventTerminated";
    // Absent and empty are different here: no reason at all, or a reason with no text.
    std::optional<std::string> reason;
};

struct EventReferTrying final : EventRecord<EventReferTrying> {
    static constexpr std::string_view kTypeName = "EventReferTrying";
    std::shared_ptr<const IncomingRequest> request;
};

struct EventReferProgress final : EventRecord<EventReferProgress> {
    static constexpr std::string_view kTypeName = "EventReferProgress";
    std::shared_ptr<const IncomingRequest> request;
};

struct EventReferAccepted final : EventRecord<EventReferAccepted> {
    static constexpr std::string_view kTypeName = "EventReferAccepted";
    // A plain string: if the emitter sets nothing, it is empty, and a receiver cannot tell that
    // from an empty status line.
    std::string status_line;
    std::shared_ptr<const IncomingRequest> request;
};

// Has the fields of EventReferAccepted in another order. That does no harm, because a class with
// virtual functions is no aggregate: the fields are assigned by name after construction, never by
// position.
struct EventReferFailed final : EventRecord<EventReferFailed> {
    static constexpr std::string_view kTypeName = "EventReferFailed";
    std::shared_ptr<const IncomingRequest> request;
    std::string status_line;
};

// Carries no response, while EventReferRequestFailed does, so one handler body cannot serve both
// unchanged.
struct EventReferRequestSucceeded final : EventRecord<EventReferRequestSucceeded> {
    static constexpr std::string_view kTypeName = "EventReferRequestSucceeded";
};

struct EventReferRequestFailed final : EventRecord<EventReferRequestFailed> {
    static constexpr std::string_view kTypeName = "EventReferRequestFailed";
    std::shared_ptr<const IncomingMessage> response;
};

}  // namespace ortane
