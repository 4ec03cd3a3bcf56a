// The calling side of a call session: the INVITE with the local offer, and every response to it.
#include "ortane/session/outgoing_invite.h"

#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/random_tokens.h"
#include "ortane/base/status_codes.h"
#include "ortane/event_manager/events.h"
#include "ortane/media/media_engine.h"
#include "ortane/media/media_stream.h"
#include "ortane/media/peer_connection.h"
#include "ortane/message/dial_target.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/session/offer_answer.h"
#include "ortane/session/session_timer.h"
#include "ortane/transaction/request_sender.h"
#include "ortane/ua/ua.h"

namespace ortane {

namespace {

// RFC 3323: the From of a caller who withholds its identity.
URI anonymousUri() {
    return URI("sip", "anonymous", "anonymous.invalid");
}

// We sent the INVITE, so our tag is the From tag of each response and the To tag is the peer's.
// Two branches of a forked INVITE share Call-ID and From tag and differ only in the To tag.
bool sameDialog(const IncomingResponse& response, const Dialog::Id& id) {
    return response.call_id == id.call_id && response.from_tag == id.local_tag &&
           response.to_tag == id.remote_tag;
}

}  // namespace

RTCSession::OutgoingInvite::OutgoingInvite(RTCSession& session) : session_(session) {}

// Prepares the INVITE without sending it, then creates the peer connection; its callback announces
// the session and goes on to sendInitialRequest. A session that has already been used throws
// InvalidStateError and a target that cannot be normalized throws TypeError. Later failures arrive
// as events, since this method may have returned by then.
void RTCSession::OutgoingInvite::connect(std::string_view target, const CallOptions& options,
                                         InitCallback initCallback) {
    session_.logger_.d("connect()");
    session_.audioOnly_ = options.audioOnly;
    MediaConstraints constraints = options.mediaConstraints;
    // Dropped before data.video is derived, so an audio-only call neither captures video nor
    // reports itself as a video call.
    if (session_.audioOnly_) {
        constraints.video.reset();
    }
    session_.rtcOfferConstraints_ = options.rtcOfferConstraints;
    session_.rtcAnswerConstraints_ = options.rtcAnswerConstraints;
    session_.data = options.data;
    session_.data.video = constraints.video.has_value();

    if (session_.state_ != RtcSessionState::none) {
        throw InvalidStateError("Invalid status: " + std::string(memberName(session_.state_)));
    }
    std::optional<URI> uri = session_.ua_->normalizeTarget(target);
    if (!uri) {
        throw TypeError("Invalid target: " + std::string(target));
    }
    session_.sessionTimer_->applySessionTimersExpires(options.sessionTimersExpires);
    if (options.eventHandlers) {
        session_.addAllEventHandlers(*options.eventHandlers);
    }
    // Needed before the request is built: the INVITE carries it in From, and the session id below
    // ends with it.
    session_.fromTag_ = newTag(session_.ua_->random());

    OutgoingRequestParams params;
    params.from_tag = session_.fromTag_;
    params.to_display_name = options.to_display_name;
    params.call_id = options.call_id;

    UAContact& contact = session_.ua_->contact();
    // The contact belongs to the user agent, not to this call, so both flags are set each time,
    // and before toString() turns them into the header value.
    contact.anonymous = options.anonymous;
    contact.outbound = true;
    session_.contact_ = contact.toString();

    std::vector<std::string> extraHeaders = options.extraHeaders;
    const std::string preferredIdentity = "P-Preferred-Identity: " + session_.ua_->uri().toString();
    if (options.from_uri) {
        params.from_display_name = options.from_display_name.value_or("");
        if (auto fromUri = URI::parse(*options.from_uri)) {
            params.from_uri = *fromUri;
        }
        extraHeaders.push_back(preferredIdentity);
    }
    // Comes after the from_uri block so that anonymity wins: the display name and URI chosen there
    // are overwritten. The real identity then travels only in P-Preferred-Identity, with Privacy
    // asking for it to be withheld.
    if (options.anonymous) {
        params.from_display_name = "Anonymous";
        params.from_uri = anonymousUri();
        extraHeaders.push_back(preferredIdentity);
        extraHeaders.push_back("Privacy: id");
    }
    extraHeaders.push_back("Contact: " + session_.contact_);
    extraHeaders.push_back("Content-Type: application/sdp");
    extraHeaders.push_back("Session-Expires: " +
                           std::to_string(session_.sessionTimer_->defaultExpires()));

    session_.outgoingInvite_ = std::make_shared<InitialOutgoingInviteRequest>(
        *uri, *session_.ua_, params, std::move(extraHeaders));
    // Call-ID and From tag joined without a separator: "abc" and "xyz" give "abcxyz". The Call-ID
    // is read from the finished request, not from the options.
    session_.id_ = session_.outgoingInvite_->call_id + *session_.fromTag_;

    session_.createRTCConnection(
        options.pcConfig,
        [this, self = session_.shared_from_this(), options, constraints,
         initCallback = std::move(initCallback)](std::optional<MediaError> error) {
            if (!self->uaAlive()) {
                return;
            }
            // Direction and remote identity are filled in before initCallback and newRTCSession,
            // whose listeners may read them.
            self->direction_ = Direction::outgoing;
            self->remoteIdentity_ = self->outgoingInvite_->to;
            if (initCallback) {
                initCallback(*self);
            }
            self->newRTCSession();
            if (error) {
                // Announced first, so that whoever placed the call hears that it
                // failed.
                self->failed(Originator::local, nullptr, 500, "WebRTC Error",
                             "Can't create peer connection");
                self->logAsyncFailure("connect()", error->message);
                return;
            }
            // A listener may have ended the call during the announcement; nothing is captured or
            // sent then.
            if (!self->isTerminated()) {
                sendInitialRequest(options, constraints);
            }
        });
}

// Creates the request sender first, then obtains the local stream, attaches it and lets
// sendInviteWithOffer make the offer and send. The stream comes from the caller, from capture, or
// not at all, and all three ways meet in withStream.
void RTCSession::OutgoingInvite::sendInitialRequest(const CallOptions& options,
                                                    MediaConstraints constraints) {
    // The handlers hold the session for as long as the INVITE transaction lives: a hang-up
    // before the first response is answered by a CANCEL even after the session has closed.
    auto self = session_.shared_from_this();
    auto handlers = std::make_shared<EventManager>(session_.logger_);
    handlers->on<EventOnRequestTimeout>([self](const EventOnRequestTimeout&) {
        if (self->uaAlive()) {
            self->onRequestTimeout();
        }
    });
    handlers->on<EventOnTransportError>([self](const EventOnTransportError&) {
        if (self->uaAlive()) {
            self->onTransportError();
        }
    });
    // Authentication can replace the request. outgoingInvite_ has to follow it, so that whatever
    // uses the INVITE later refers to the one really in use.
    handlers->on<EventOnAuthenticated>([self](const EventOnAuthenticated& event) {
        auto request = std::const_pointer_cast<OutgoingRequest>(event.request);
        if (auto invite = std::dynamic_pointer_cast<InitialOutgoingInviteRequest>(request)) {
            self->outgoingInvite_ = std::move(invite);
        }
    });
    handlers->on<EventOnReceiveResponse>([this, self](const EventOnReceiveResponse& event) {
        if (self->uaAlive() && event.response) {
            receiveInviteResponse(event.response);
        }
    });
    session_.inviteSender_ =
        RequestSender::create(*session_.ua_, session_.outgoingInvite_, handlers);
    // Creating the sender can already have terminated the session, so this is checked before any
    // media is touched.
    if (session_.isTerminated()) {
        // The user agent was already stopped; nothing will be sent.
        session_.inviteSender_.reset();
        return;
    }

    const std::string semantics = options.pcConfig.sdpSemantics;
    auto withStream = [this, self, semantics](std::shared_ptr<MediaStream> stream) {
        if (self->isTerminated()) {
            // Only a stream captured here is disposed of. One passed in through the options still
            // belongs to the caller.
            if (stream && self->localMediaStreamLocallyGenerated_) {
                self->disposeStream(stream);
            }
            self->logAsyncFailure("connect()", "Invalid status: terminated");
            return;
        }
        self->localMediaStream_ = stream;
        self->attachLocalStream(
            std::move(stream), semantics,
            [this, self] {
                if (self->isTerminated()) {
                    return;
                }
                self->connecting();
                sendInviteWithOffer();
            },
            [this, self](const std::string& error) {
                self->failed(Originator::local, nullptr, 500, "WebRTC Error",
                             "Can't create local SDP");
                self->logAsyncFailure("connect()", error);
            });
    };

    if (options.mediaStream) {
        session_.emitLocalStream(options.mediaStream);
        withStream(options.mediaStream);
        return;
    }
    // With neither audio nor video wanted the call goes on without a local stream and no device is
    // opened.
    if (!constraints.audio && !constraints.video) {
        withStream(nullptr);
        return;
    }
    // Set before capture begins, so that if the call ends while capture is running withStream
    // knows the stream is ours to dispose of.
    session_.localMediaStreamLocallyGenerated_ = true;
    session_.captureMedia(
        constraints, [this, self, withStream](MediaResult<std::shared_ptr<MediaStream>> captured) {
            if (!self->uaAlive()) {
                return;
            }
            if (!captured.ok()) {
                if (self->isTerminated()) {
                    self->logAsyncFailure("connect()", "Invalid status: terminated");
                    return;
                }
                self->failMediaCapture(500, captured.error().message);
                self->logAsyncFailure("connect()", captured.error().message);
                return;
            }
            // For a terminated call the stream is not announced, yet it is still passed to
            // withStream, which disposes of it.
            if (!self->isTerminated()) {
                self->emitLocalStream(captured.value());
            }
            withStream(captured.value());
        });
}

// Completes the INVITE once the offer has its candidates. This is the step that really sends;
// until it runs, the peer has heard nothing of the call.
void RTCSession::OutgoingInvite::sendInviteWithOffer() {
    session_.offerAnswer_->createLocalDescription(
        SdpType::offer, session_.rtcOfferConstraints_,
        [self = session_.shared_from_this()](MediaResult<SessionDescription> description) {
            if (!self->uaAlive() || self->isTerminated()) {
                return;
            }
            // A cancel that came while the offer was being made ends the call locally, as there is
            // no INVITE to cancel yet.
            if (!description.ok() || self->isCanceled_) {
                const std::string error =
                    description.ok() ? "canceled" : description.error().message;
                self->failed(Originator::local, nullptr, 500, "WebRTC Error",
                             "Can't create local SDP");
                self->logger_.e("Failed to _sendInitialRequest: " + error);
                return;
            }
            self->outgoingInvite_->body = description.value().sdp;
            // Set before sending because receiveInviteResponse ignores responses to a call that is
            // not in inviteSent or provisionalResponse.
            self->state_ = RtcSessionState::inviteSent;
            EventSending sending;
            sending.request = self->outgoingInvite_;
            // Emitted with the body in place and before send(), so listeners see the request as it
            // is about to leave.
            self->emit(sending);
            // Moved out of the session first, so inviteSender_ is empty afterwards and the INVITE
            // cannot be sent from it a second time.
            auto sender = std::move(self->inviteSender_);
            if (sender) {
                sender->send();
            }
        });
}

// --- responses to the INVITE

void RTCSession::OutgoingInvite::receiveInviteResponse(
    const std::shared_ptr<const IncomingResponse>& response) {
    // The order of the checks matters. A 2xx for an established dialog comes first, since the
    // state check further down would drop it and the peer would go on repeating it. Cancellation
    // comes next, because a canceled call must not go on to ring or be accepted. Only then is the
    // response read as progress, success or failure.
    const int status = response->status_code.value_or(0);
    const bool success = status >= 200 && status < 300;
    if (session_.dialog_ && success) {
        if (sameDialog(*response, session_.dialog_->id())) {
            // A repeated 2xx: our ACK was lost.
            session_.dialog_->sendRequest(SipMethod::ACK);
        } else {
            receiveForkedSuccess(response);
        }
        return;
    }
    // A CANCEL may only follow a provisional response, so one held back earlier goes out now. A
    // 2xx that crossed the cancel has set up a call at the peer, which is acknowledged and ended.
    // Other final responses need nothing more here.
    if (session_.isCanceled_) {
        if (status >= 100 && status < 200) {
            session_.sendCancel();
        } else if (success) {
            acceptAndTerminate(response);
        }
        return;
    }
    if (session_.state_ != RtcSessionState::inviteSent &&
        session_.state_ != RtcSessionState::provisionalResponse) {
        return;
    }
    const std::string statusText = std::to_string(status);
    // A 100 only shows that the next hop has the INVITE, so it changes the state without a
    // progress event. A 180 goes to receiveProvisional, a 200 to receiveSuccess, and a 486 fails
    // the call with the cause that sipErrorCause gives for 486.
    if (test100(statusText)) {
        session_.state_ = RtcSessionState::provisionalResponse;
    } else if (test1XX(statusText)) {
        receiveProvisional(response);
    } else if (test2XX(statusText)) {
        receiveSuccess(response);
    } else {
        session_.failed(Originator::remote, nullptr, status, std::string(sipErrorCause(status)),
                        response->reason_phrase);
    }
}

void RTCSession::OutgoingInvite::receiveForkedSuccess(
    const std::shared_ptr<const IncomingResponse>& response) {
    // Another branch of a forked INVITE answered too: that call is acknowledged and ended at
    // once, in a dialog of its own, and the established one is left alone.
    std::unique_ptr<Dialog> fork;
    // Building the dialog throws when the response cannot form one. Without a dialog there is
    // nowhere to send ACK or BYE, so it is logged and dropped.
    try {
        fork = std::make_unique<Dialog>(session_, const_cast<IncomingResponse&>(*response),
                                        DialogRole::UAC);
    } catch (const std::exception& error) {
        session_.logger_.d(error.what());
        return;
    }
    // A 2xx has to be acknowledged even when the call is not wanted, and the BYE follows within
    // the same dialog. The Dialog object itself is destroyed on return.
    fork->sendRequest(SipMethod::ACK);
    fork->sendRequest(SipMethod::BYE);
}

// Handles ringing and, when the response has a body, an early answer. The To tag is required
// because it identifies the branch that answered.
void RTCSession::OutgoingInvite::receiveProvisional(
    const std::shared_ptr<const IncomingResponse>& response) {
    if (!response->to_tag) {
        session_.logger_.d("1xx response received without to tag");
        return;
    }
    // A dialog needs the peer's Contact as its target, so none is made without it; progress is
    // still reported. If creating the dialog fails, the response is ignored.
    if (response->hasHeader("Contact") &&
        !session_.createDialog(*response, DialogRole::UAC, true)) {
        return;
    }
    session_.state_ = RtcSessionState::provisionalResponse;
    session_.progress(Originator::remote, response, response->status_code);
    if (response->body.empty()) {
        return;
    }
    session_.emit(EventSdp{});
    session_.offerAnswer_->setRemoteDescription(
        SdpType::answer, response->body,
        [self = session_.shared_from_this()](std::optional<MediaError> error) {
            // A refused early answer does not end the call: the final 2xx brings an answer that is
            // applied again from a fresh offer.
            if (error && !self->isTerminated()) {
                self->logger_.e("early answer refused: " + error->message);
                self->emit(EventSetRemoteDescriptionFailed{});
            }
        });
}

// Creates the dialog, renews the local offer where needed and hands the answer to
// applyAnswerOf2xx. The state changes first, so a further final response to this INVITE cannot
// enter here again while the media steps are still running.
void RTCSession::OutgoingInvite::receiveSuccess(
    const std::shared_ptr<const IncomingResponse>& response) {
    session_.state_ = RtcSessionState::confirmed;
    if (response->body.empty()) {
        // The peer considers the call established, so ACK and BYE go out before failed() closes
        // the session on our side.
        acceptAndTerminate(response, 400, "Missing SDP");
        session_.failed(Originator::remote, nullptr, 400, "Bad Media Description", "Missing SDP");
        return;
    }
    if (!session_.createDialog(*response, DialogRole::UAC)) {
        return;
    }
    session_.emit(EventSdp{});
    const SignalingState signaling = session_.connection_->signalingState();
    // Stable means an early answer was applied, haveLocalOffer that none was; both go through the
    // new offer below. In other states the answer is applied directly.
    if (signaling != SignalingState::stable && signaling != SignalingState::haveLocalOffer) {
        applyAnswerOf2xx(response);
        return;
    }
    // The answer is applied against a fresh local offer, also after an early answer has made the
    // connection stable.
    auto refuse = [this, self = session_.shared_from_this(), response](const std::string& error) {
        acceptAndTerminate(response, 500, error);
        self->failed(Originator::local, nullptr, 500, "WebRTC Error",
                     "Can't create offer " + error);
    };
    // Goes to the connection directly instead of through createLocalDescription: this offer is
    // never sent to the peer, so there is no need to wait for its candidates. The media policy
    // therefore has to be applied by hand.
    session_.connection_->createOffer(
        session_.rtcOfferConstraints_.value_or(OfferAnswerOptions{}),
        [this, self = session_.shared_from_this(), response,
         refuse](MediaResult<SessionDescription> offer) {
            if (!self->uaAlive() || self->isTerminated()) {
                return;
            }
            if (!offer.ok()) {
                refuse(offer.error().message);
                return;
            }
            auto policed = self->offerAnswer_->applyMediaPolicy(offer.value());
            if (!policed.ok()) {
                refuse(policed.error().message);
                return;
            }
            self->connection_->setLocalDescription(
                policed.value(), [this, self, response, refuse](std::optional<MediaError> error) {
                    if (!self->uaAlive() || self->isTerminated()) {
                        return;
                    }
                    if (error) {
                        refuse(error->message);
                        return;
                    }
                    applyAnswerOf2xx(response);
                });
        });
}

// Success runs in a fixed order: session timers from the response, accepted(), ACK, confirmed(). A
// refused answer and an ACK that throws both end in the failure code at the bottom.
void RTCSession::OutgoingInvite::applyAnswerOf2xx(
    const std::shared_ptr<const IncomingResponse>& response) {
    session_.offerAnswer_->setRemoteDescription(
        SdpType::answer, response->body,
        [this, self = session_.shared_from_this(), response](std::optional<MediaError> error) {
            if (self->isTerminated()) {
                return;
            }
            if (!error) {
                self->sessionTimer_->handleSessionTimersInIncomingResponse(*response);
                self->accepted(response);
                try {
                    self->sendRequest(SipMethod::ACK);
                    self->confirmed();
                    return;
                } catch (const std::exception& ackFailure) {
                    // Stores the exception as the error, so the code below can rely on `error`
                    // holding a value whichever way it was reached.
                    error = MediaError{ackFailure.what()};
                }
            }
            acceptAndTerminate(response, 488, "Not Acceptable Here");
            self->failed(Originator::remote, nullptr, 488, "Bad Media Description",
                         "Not Acceptable Here");
            self->logger_.e(R"(emit "peerconnection:setremotedescriptionfailed" [error:)" +
                            error->message + "]");
            self->emit(EventSetRemoteDescriptionFailed{});
        });
}

// Ends a call that the peer has accepted but we cannot or will not keep. It reports nothing to the
// application; callers that need that call failed() afterwards.
void RTCSession::OutgoingInvite::acceptAndTerminate(
    const std::shared_ptr<const IncomingResponse>& response, std::optional<int> statusCode,
    std::optional<std::string> reasonPhrase) {
    session_.logger_.d("acceptAndTerminate() status_code: " +
                       (statusCode ? std::to_string(*statusCode) : std::string("null")) +
                       " reason: " + reasonPhrase.value_or("null"));
    std::vector<std::string> extraHeaders;
    // With 488 and "Not Acceptable Here" the BYE carries: Reason: SIP ;cause=488; text="Not
    // Acceptable Here". For a canceled call no status is passed and the header is left out.
    if (statusCode) {
        extraHeaders.push_back("Reason: SIP ;cause=" + std::to_string(*statusCode) + "; text=\"" +
                               reasonPhrase.value_or("") + "\"");
    }
    // An existing dialog is reused; otherwise one is made from this 2xx. If that fails, neither
    // ACK nor BYE can be addressed and the method gives up.
    if (!session_.dialog_ && !session_.createDialog(*response, DialogRole::UAC)) {
        return;
    }
    session_.dialog_->sendRequest(SipMethod::ACK);
    DialogRequestOptions bye;
    bye.extraHeaders = std::move(extraHeaders);
    session_.dialog_->sendRequest(SipMethod::BYE, std::move(bye));
    if (session_.isTerminated()) {
        // The session closed before this 2xx came: its dialog has no further use.
        session_.dialog_->terminate();
    }
}

}  // namespace ortane
