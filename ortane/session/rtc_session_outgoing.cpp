// The calling side of a call session: the INVITE with the local offer, and every response to it.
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
#include "ortane/session/rtc_session.h"
#include "ortane/session/session_timer.h"
#include "ortane/transaction/request_sender.h"
#include "ortane/ua/ua.h"

namespace ortane {

namespace {

// RFC 3323: the From of a caller who withholds its identity.
URI anonymousUri() {
    return URI("sip", "anonymous", "anonymous.invalid");
}

// A response to our own INVITE carries our tag in From and the peer's in To, hence local_tag
// against from_tag and remote_tag against to_tag. Forked branches share the Call-ID and the From
// tag, so it is the To tag that tells a repeated 2xx from the 2xx of another branch.
bool sameDialog(const IncomingResponse& response, const Dialog::Id& id) {
    return response.call_id == id.call_id && response.from_tag == id.local_tag &&
           response.to_tag == id.remote_tag;
}

}  // namespace

// Checks and builds everything that needs no media, then goes on asynchronously:
// createRTCConnection(), sendInitialRequest(), the local stream, sendInviteWithOffer(). Throws
// InvalidStateError when the session has been used before and TypeError for a target that cannot
// be normalized, both before a request exists. Later failures are reported through failed().
void RTCSession::connect(std::string_view target, const CallOptions& options,
                         InitCallback initCallback) {
    logger_.d("connect()");
    audioOnly_ = options.audioOnly;
    MediaConstraints constraints = options.mediaConstraints;
    // Dropping the video constraint here settles it for the whole call: with audioOnly set and
    // video asked for, data.video becomes false and captureMedia() later requests audio alone.
    if (audioOnly_) {
        constraints.video.reset();
    }
    rtcOfferConstraints_ = options.rtcOfferConstraints;
    rtcAnswerConstraints_ = options.rtcAnswerConstraints;
    data = options.data;
    data.video = constraints.video.has_value();

    if (state_ != RtcSessionState::none) {
        throw InvalidStateError("Invalid status: " + std::string(memberName(state_)));
    }
    std::optional<URI> uri = ua_->normalizeTarget(target);
    if (!uri) {
        throw TypeError("Invalid target: " + std::string(target));
    }
    // Has to run before the Session-Expires header is built below, which reads the interval back
    // through defaultExpires().
    sessionTimer_->applySessionTimersExpires(options.sessionTimersExpires);
    if (options.eventHandlers) {
        addAllEventHandlers(*options.eventHandlers);
    }
    fromTag_ = newTag(ua_->random());

    OutgoingRequestParams params;
    params.from_tag = fromTag_;
    params.to_display_name = options.to_display_name;
    params.call_id = options.call_id;

    UAContact& contact = ua_->contact();
    // The flags are set before toString() because the text is taken once and kept: contact_ also
    // goes into the Contact header of later re-offers and of replies to the peer's offers.
    contact.anonymous = options.anonymous;
    contact.outbound = true;
    contact_ = contact.toString();

    std::vector<std::string> extraHeaders = options.extraHeaders;
    const std::string preferredIdentity = "P-Preferred-Identity: " + ua_->uri().toString();
    // The caller may show another From than the account's own. P-Preferred-Identity then still
    // names the account's URI to the proxy. A from_uri that does not parse leaves params.from_uri
    // unset.
    if (options.from_uri) {
        params.from_display_name = options.from_display_name.value_or("");
        if (auto fromUri = URI::parse(*options.from_uri)) {
            params.from_uri = *fromUri;
        }
        extraHeaders.push_back(preferredIdentity);
    }
    // Comes after the from_uri block so that anonymity wins: both the display name and the URI set
    // there are overwritten. "Privacy: id" asks the network to withhold the identity that
    // P-Preferred-Identity gives it.
    if (options.anonymous) {
        params.from_display_name = "Anonymous";
        params.from_uri = anonymousUri();
        extraHeaders.push_back(preferredIdentity);
        extraHeaders.push_back("Privacy: id");
    }
    extraHeaders.push_back("Contact: " + contact_);
    extraHeaders.push_back("Content-Type: application/sdp");
    extraHeaders.push_back("Session-Expires: " + std::to_string(sessionTimer_->defaultExpires()));

    // The request has no body yet, although Content-Type is already announced;
    // sendInviteWithOffer() fills in the SDP once the local description exists.
    outgoingInvite_ =
        std::make_shared<InitialOutgoingInviteRequest>(*uri, *ua_, params, std::move(extraHeaders));
    // The session id is the Call-ID followed directly by the From tag: "abc" and "xyz" give
    // "abcxyz". The Call-ID is read from the finished request, not from the options.
    id_ = outgoingInvite_->call_id + *fromTag_;

    // The callback holds the session and its own copies of the options and constraints, since
    // connect() has returned and its reference parameters may be gone by the time the connection
    // is ready.
    createRTCConnection(options.pcConfig,
                        [self = shared_from_this(), options, constraints,
                         initCallback = std::move(initCallback)](std::optional<MediaError> error) {
                            if (!self->uaAlive()) {
                                return;
                            }
                            // Direction and remote identity are set before initCallback and
                            // newRTCSession(), so that whoever receives the session there can
                            // already read them. The direction also decides the waiting time in
                            // retryAfterGlare().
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
                            // The application gets control in initCallback and in newRTCSession()
                            // and may have ended the session there; then no media is captured and
                            // no INVITE is prepared.
                            if (!self->isTerminated()) {
                                self->sendInitialRequest(options, constraints);
                            }
                        });
}

void RTCSession::sendInitialRequest(const CallOptions& options, MediaConstraints constraints) {
    // The handlers hold the session for as long as the INVITE transaction lives: a hang-up
    // before the first response is answered by a CANCEL even after the session has closed.
    auto self = shared_from_this();
    // Every handler but the one for authentication checks uaAlive() first, because the transaction
    // can outlive the user agent's use of this session.
    auto handlers = std::make_shared<EventManager>(logger_);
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
    handlers->on<EventOnAuthenticated>([self](const EventOnAuthenticated& event) {
        // The event hands out a pointer to a const request, while outgoingInvite_ is changed later
        // on, hence the cast. outgoingInvite_ follows the request that carries the credentials; a
        // request of another type leaves it as it was.
        auto request = std::const_pointer_cast<OutgoingRequest>(event.request);
        if (auto invite = std::dynamic_pointer_cast<InitialOutgoingInviteRequest>(request)) {
            self->outgoingInvite_ = std::move(invite);
        }
    });
    handlers->on<EventOnReceiveResponse>([self](const EventOnReceiveResponse& event) {
        if (self->uaAlive() && event.response) {
            self->receiveInviteResponse(event.response);
        }
    });
    // The sender is created now but parked in inviteSender_ until the offer is ready;
    // sendInviteWithOffer() takes it out and sends.
    inviteSender_ = RequestSender::create(*ua_, outgoingInvite_, handlers);
    if (isTerminated()) {
        // The user agent was already stopped; nothing will be sent.
        inviteSender_.reset();
        return;
    }

    const std::string semantics = options.pcConfig.sdpSemantics;
    // The three ways to a stream (given by the caller, none at all, captured) meet here. A null
    // stream is valid and means a call without local tracks.
    auto withStream = [self, semantics](std::shared_ptr<MediaStream> stream) {
        if (self->isTerminated()) {
            // Only a stream this session captured is disposed of. One passed in through
            // options.mediaStream belongs to the application and is left running.
            if (stream && self->localMediaStreamLocallyGenerated_) {
                self->disposeStream(stream);
            }
            self->logAsyncFailure("connect()", "Invalid status: terminated");
            return;
        }
        self->localMediaStream_ = stream;
        // The tracks must be on the connection before the offer is created, or the offer would not
        // describe them. So connecting() and sendInviteWithOffer() run only as the step after the
        // last track.
        self->attachLocalStream(
            std::move(stream), semantics,
            [self] {
                // Adding tracks is asynchronous, so the session may have ended since the check at
                // the top of withStream.
                if (self->isTerminated()) {
                    return;
                }
                self->connecting();
                self->sendInviteWithOffer();
            },
            [self](const std::string& error) {
                self->failed(Originator::local, nullptr, 500, "WebRTC Error",
                             "Can't create local SDP");
                self->logAsyncFailure("connect()", error);
            });
    };

    if (options.mediaStream) {
        // A listener may end the session during this event; withStream checks for that itself
        // before it touches the connection.
        emitLocalStream(options.mediaStream);
        withStream(options.mediaStream);
        return;
    }
    if (!constraints.audio && !constraints.video) {
        withStream(nullptr);
        return;
    }
    // Set before the capture starts, so that withStream knows it must dispose of a stream that
    // arrives after the session has ended.
    localMediaStreamLocallyGenerated_ = true;
    captureMedia(constraints,
                 [self, withStream](MediaResult<std::shared_ptr<MediaStream>> captured) {
                     if (!self->uaAlive()) {
                         return;
                     }
                     if (!captured.ok()) {
                         // A session that has already ended is not failed a second time; the late
                         // capture error is only logged.
                         if (self->isTerminated()) {
                             self->logAsyncFailure("connect()", "Invalid status: terminated");
                             return;
                         }
                         self->failMediaCapture(500, captured.error().message);
                         self->logAsyncFailure("connect()", captured.error().message);
                         return;
                     }
                     // An ended session announces no stream, but withStream is still called below,
                     // since it is what releases the captured stream.
                     if (!self->isTerminated()) {
                         self->emitLocalStream(captured.value());
                     }
                     withStream(captured.value());
                 });
}

void RTCSession::emitLocalStream(const std::shared_ptr<MediaStream>& stream) {
    auto event = callEvent<EventStream>();
    event.originator = Originator::local;
    event.stream = stream;
    emit(event);
}

void RTCSession::failMediaCapture(int statusCode, const std::string& error) {
    // The failure of the call is reported first and EventGetUserMediaFailed follows, so a listener
    // that handles both sees them in this order.
    failed(Originator::local, nullptr, statusCode, "User Denied Media Access",
           "User Denied Media Access");
    logger_.e(R"(emit "getusermediafailed" [error:)" + error + "]");
    emit(EventGetUserMediaFailed{});
}

void RTCSession::captureMedia(const MediaConstraints& constraints,
                              std::function<void(MediaResult<std::shared_ptr<MediaStream>>)> done) {
    // Only the presence of the audio and video constraints counts here: audio is captured with
    // default track settings, and video is a plain yes or no. sendInitialRequest() does not come
    // here when both are absent.
    MediaStreamConstraints capture;
    if (constraints.audio) {
        capture.audio = AudioTrackSettings{};
    }
    capture.video = constraints.video.has_value();
    engine_.getUserMedia(capture, std::move(done));
}

void RTCSession::attachLocalStream(std::shared_ptr<MediaStream> stream,
                                   const std::string& semantics, Step next,
                                   std::function<void(const std::string&)> fail) {
    // No stream means nothing to add, so the next step runs at once, and the SDP semantics are not
    // looked at. With a stream, next or fail runs later, when the engine has answered for the
    // tracks.
    if (!stream) {
        next();
        return;
    }
    if (semantics != "unified-plan" && semantics != "plan-b") {
        // Nothing is sent and nothing is reported: the session waits to be ended.
        logger_.e("Unkown sdp semantics " + semantics);
        logAsyncFailure("local media", "Unkown sdp semantics " + semantics);
        return;
    }
    // The engine adds tracks one by one; under plan B they go with their whole stream all the
    // same.
    addTracks(stream, 0, std::move(next), std::move(fail));
}

void RTCSession::addTracks(std::shared_ptr<MediaStream> stream, std::size_t index, Step next,
                           std::function<void(const std::string&)> fail) {
    const auto tracks = stream->tracks();
    // This ends the recursion. With two tracks the calls come with index 0, 1 and 2; the third
    // finds 2 >= 2 and runs next, so next runs once, after all tracks are on. A stream without
    // tracks gets there on the first call.
    if (index >= tracks.size()) {
        next();
        return;
    }
    // One track is added per round and the following round starts from the callback, so senders_
    // keeps the order of the tracks. The lambda is mutable because it moves next and fail on to
    // that round.
    connection_->addTrack(
        tracks[index], stream,
        [self = shared_from_this(), stream, index, next = std::move(next),
         fail = std::move(fail)](MediaResult<std::shared_ptr<RtpSender>> sender) mutable {
            // Neither next nor fail runs once the session has ended: its end has been reported
            // already and the remaining tracks are dropped.
            if (!self->uaAlive() || self->isTerminated()) {
                return;
            }
            if (!sender.ok()) {
                fail("addTrack() failed: " + sender.error().message);
                return;
            }
            self->senders_.push_back(sender.value());
            self->addTracks(std::move(stream), index + 1, std::move(next), std::move(fail));
        });
}

void RTCSession::sendInviteWithOffer() {
    // The last step before the INVITE leaves. It expects the local tracks on the connection and
    // the parked sender in inviteSender_.
    offerAnswer_->createLocalDescription(
        SdpType::offer, rtcOfferConstraints_,
        [self = shared_from_this()](MediaResult<SessionDescription> description) {
            if (!self->uaAlive() || self->isTerminated()) {
                return;
            }
            // A cancel during the creation of the offer ends here even if the description
            // succeeded. No INVITE has been sent at this point, so there is nothing to send a
            // CANCEL for and the call simply fails locally.
            if (!description.ok() || self->isCanceled_) {
                const std::string error =
                    description.ok() ? "canceled" : description.error().message;
                self->failed(Originator::local, nullptr, 500, "WebRTC Error",
                             "Can't create local SDP");
                self->logger_.e("Failed to _sendInitialRequest: " + error);
                return;
            }
            // Body and state are set before EventSending, so that a listener sees the request with
            // its SDP. The state must also be inviteSent before send(), because
            // receiveInviteResponse() drops responses in earlier states.
            self->outgoingInvite_->body = description.value().sdp;
            self->state_ = RtcSessionState::inviteSent;
            EventSending sending;
            sending.request = self->outgoingInvite_;
            self->emit(sending);
            // Taken out of the member before sending, so the same sender cannot be used twice. If
            // the member has been emptied in the meantime, nothing is sent.
            auto sender = std::move(self->inviteSender_);
            if (sender) {
                sender->send();
            }
        });
}

// --- responses to the INVITE

void RTCSession::receiveInviteResponse(const std::shared_ptr<const IncomingResponse>& response) {
    // The order of the checks matters: a 2xx for an existing dialog comes first, then the canceled
    // call, then the state. A repeated 2xx arrives when the state is already past
    // provisionalResponse and would be lost if the state were checked first.
    const int status = response->status_code.value_or(0);
    const bool success = status >= 200 && status < 300;
    if (dialog_ && success) {
        if (sameDialog(*response, dialog_->id())) {
            // A repeated 2xx: our ACK was lost.
            dialog_->sendRequest(SipMethod::ACK);
        } else {
            receiveForkedSuccess(response);
        }
        return;
    }
    // A CANCEL may go out only after a provisional response, so one requested earlier is sent now.
    // A 2xx that crossed the cancel has set up a call at the peer, which must be acknowledged and
    // ended with a BYE. Other final responses, such as 487, need nothing more here.
    if (isCanceled_) {
        if (status >= 100 && status < 200) {
            sendCancel();
        } else if (success) {
            acceptAndTerminate(response);
        }
        return;
    }
    // Drops what comes too late, for example a 180 that arrives after the 200 has moved the state
    // to confirmed.
    if (state_ != RtcSessionState::inviteSent && state_ != RtcSessionState::provisionalResponse) {
        return;
    }
    const std::string statusText = std::to_string(status);
    // Tested ahead of the other 1xx because a 100 comes from the next hop and says nothing about
    // the callee: it moves the state but raises no progress event and creates no dialog.
    if (test100(statusText)) {
        state_ = RtcSessionState::provisionalResponse;
    } else if (test1XX(statusText)) {
        receiveProvisional(response);
    } else if (test2XX(statusText)) {
        receiveSuccess(response);
    } else {
        failed(Originator::remote, nullptr, status, std::string(sipErrorCause(status)),
               response->reason_phrase);
    }
}

void RTCSession::receiveForkedSuccess(const std::shared_ptr<const IncomingResponse>& response) {
    // Another branch of a forked INVITE answered too: that call is acknowledged and ended at
    // once, in a dialog of its own, and the established one is left alone.
    std::unique_ptr<Dialog> fork;
    // The dialog constructor throws when the response cannot form a dialog. Without a dialog
    // neither ACK nor BYE can be addressed, so the response is only logged.
    try {
        fork = std::make_unique<Dialog>(*this, const_cast<IncomingResponse&>(*response),
                                        DialogRole::UAC);
    } catch (const std::exception& error) {
        logger_.d(error.what());
        return;
    }
    // The ACK goes first: it completes the INVITE transaction and stops the peer from repeating
    // its 2xx. The dialog is local to this method and goes away on return.
    fork->sendRequest(SipMethod::ACK);
    fork->sendRequest(SipMethod::BYE);
}

void RTCSession::receiveProvisional(const std::shared_ptr<const IncomingResponse>& response) {
    // Without a To tag the response belongs to no dialog. It is ignored as a whole: the state
    // stays and no progress is reported.
    if (!response->to_tag) {
        logger_.d("1xx response received without to tag");
        return;
    }
    // A Contact is needed as the target of requests inside the early dialog. Without one progress
    // is still reported, but no dialog is made; with one that cannot form a dialog the response is
    // dropped.
    if (response->hasHeader("Contact") && !createDialog(*response, DialogRole::UAC, true)) {
        return;
    }
    state_ = RtcSessionState::provisionalResponse;
    progress(Originator::remote, response, response->status_code);
    // A body is an early answer, as in a 183 with early media. If the engine refuses it the call
    // goes on, because the 2xx brings an answer of its own.
    if (response->body.empty()) {
        return;
    }
    emit(EventSdp{});
    offerAnswer_->setRemoteDescription(
        SdpType::answer, response->body,
        [self = shared_from_this()](std::optional<MediaError> error) {
            if (error && !self->isTerminated()) {
                self->logger_.e("early answer refused: " + error->message);
                self->emit(EventSetRemoteDescriptionFailed{});
            }
        });
}

void RTCSession::receiveSuccess(const std::shared_ptr<const IncomingResponse>& response) {
    // Set before anything asynchronous, so that a stray provisional response is dropped while the
    // answer is still being applied.
    state_ = RtcSessionState::confirmed;
    // The INVITE carried the offer, so a 2xx without SDP leaves the call without an answer. The
    // peer regards the call as up, so it gets an ACK and a BYE before the failure is reported.
    if (response->body.empty()) {
        acceptAndTerminate(response, 400, "Missing SDP");
        failed(Originator::remote, nullptr, 400, "Bad Media Description", "Missing SDP");
        return;
    }
    if (!createDialog(*response, DialogRole::UAC)) {
        return;
    }
    emit(EventSdp{});
    // An engine in the stable state takes no answer. After a 183 with SDP it is stable, so a new
    // offer is set locally, giving haveLocalOffer, and the answer of the 200 then fits. That offer
    // is not sent to the peer.
    const SignalingState signaling = connection_->signalingState();
    if (signaling != SignalingState::stable && signaling != SignalingState::haveLocalOffer) {
        applyAnswerOf2xx(response);
        return;
    }
    // The answer is applied against a fresh local offer, also after an early answer has made the
    // connection stable.
    auto refuse = [self = shared_from_this(), response](const std::string& error) {
        // Any failure on the way to the new local offer comes through here: the peer's 2xx is
        // acknowledged and its call ended, with the cause in the Reason header, and then the
        // session fails locally.
        self->acceptAndTerminate(response, 500, error);
        self->failed(Originator::local, nullptr, 500, "WebRTC Error",
                     "Can't create offer " + error);
    };
    connection_->createOffer(
        rtcOfferConstraints_.value_or(OfferAnswerOptions{}),
        [self = shared_from_this(), response, refuse](MediaResult<SessionDescription> offer) {
            if (!self->uaAlive() || self->isTerminated()) {
                return;
            }
            if (!offer.ok()) {
                refuse(offer.error().message);
                return;
            }
            // This offer comes straight from the connection and not through
            // createLocalDescription(), so the media policy is applied to it explicitly before it
            // is set.
            auto policed = self->offerAnswer_->applyMediaPolicy(offer.value());
            if (!policed.ok()) {
                refuse(policed.error().message);
                return;
            }
            self->connection_->setLocalDescription(
                policed.value(), [self, response, refuse](std::optional<MediaError> error) {
                    if (!self->uaAlive() || self->isTerminated()) {
                        return;
                    }
                    if (error) {
                        refuse(error->message);
                        return;
                    }
                    self->applyAnswerOf2xx(response);
                });
        });
}

void RTCSession::applyAnswerOf2xx(const std::shared_ptr<const IncomingResponse>& response) {
    offerAnswer_->setRemoteDescription(
        SdpType::answer, response->body,
        [self = shared_from_this(), response](std::optional<MediaError> error) {
            if (self->isTerminated()) {
                return;
            }
            if (!error) {
                // The session timer is set from the 2xx before accepted() is raised, and the ACK
                // follows only once the engine has taken the answer.
                self->sessionTimer_->handleSessionTimersInIncomingResponse(*response);
                self->accepted(response);
                try {
                    self->sendRequest(SipMethod::ACK);
                    self->confirmed();
                    return;
                } catch (const std::exception& ackFailure) {
                    // An ACK that cannot be sent is handled like a refused answer: the error falls
                    // through to the code below, which ends the call with 488. accepted() has been
                    // raised by then, confirmed() has not.
                    error = MediaError{ackFailure.what()};
                }
            }
            self->acceptAndTerminate(response, 488, "Not Acceptable Here");
            self->failed(Originator::remote, nullptr, 488, "Bad Media Description",
                         "Not Acceptable Here");
            self->logger_.e(R"(emit "peerconnection:setremotedescriptionfailed" [error:)" +
                            error->message + "]");
            self->emit(EventSetRemoteDescriptionFailed{});
        });
}

void RTCSession::acceptAndTerminate(const std::shared_ptr<const IncomingResponse>& response,
                                    std::optional<int> statusCode,
                                    std::optional<std::string> reasonPhrase) {
    // For a 2xx that cannot lead to a call: SIP has no way to refuse one, so it is acknowledged
    // and the dialog is ended straight away. Works before a dialog exists and also after the
    // session has closed.
    logger_.d("acceptAndTerminate() status_code: " +
              (statusCode ? std::to_string(*statusCode) : std::string("null")) +
              " reason: " + reasonPhrase.value_or("null"));
    std::vector<std::string> extraHeaders;
    if (statusCode) {
        // For 488 and "Not Acceptable Here" the line reads: Reason: SIP ;cause=488; text="Not
        // Acceptable Here". A canceled call passes no code and its BYE has no Reason header.
        extraHeaders.push_back("Reason: SIP ;cause=" + std::to_string(*statusCode) + "; text=\"" +
                               reasonPhrase.value_or("") + "\"");
    }
    // An existing dialog is reused; otherwise one is built from the 2xx, since ACK and BYE need
    // its tags and target. If that fails, nothing can be sent.
    if (!dialog_ && !createDialog(*response, DialogRole::UAC)) {
        return;
    }
    dialog_->sendRequest(SipMethod::ACK);
    DialogRequestOptions bye;
    bye.extraHeaders = std::move(extraHeaders);
    dialog_->sendRequest(SipMethod::BYE, std::move(bye));
    if (isTerminated()) {
        // The session closed before this 2xx came: its dialog has no further use.
        dialog_->terminate();
    }
}

}  // namespace ortane
