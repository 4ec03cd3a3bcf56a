// Offers inside the confirmed dialog: hold and resume, the re-INVITE and UPDATE this side sends
// (with the glare retry of RFC 3261 section 14.1), and the re-INVITE and UPDATE of the peer.
#include <cmath>
#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/message_text.h"
#include "ortane/base/random_tokens.h"
#include "ortane/event_manager/events.h"
#include "ortane/media/peer_connection.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/session/offer_answer.h"
#include "ortane/session/remote_offer.h"
#include "ortane/session/rtc_session.h"
#include "ortane/session/rtc_session_internal.h"
#include "ortane/session/session_timer.h"
#include "ortane/ua/ua.h"

namespace ortane {

using rtc_session_internal::boolText;
using rtc_session_internal::hasPlainSdpContentType;

namespace {

std::string statusLine(const IncomingResponse& response) {
    // For log and error texts, for example "491 Request Pending". A missing code appears as 0 and
    // a missing phrase as nothing.
    return std::to_string(response.status_code.value_or(0)) + " " +
           response.reason_phrase.value_or("");
}

}  // namespace

// --- hold and resume

bool RTCSession::hold(ReofferDone done) {
    logger_.d("hold()");
    // False means that nothing was changed and done will not be called: the call is not
    // established, is already held by this side, or another offer is under way. A hold by the peer
    // does not stand in the way, since it is kept in remoteHold_.
    if ((state_ != RtcSessionState::waitingForAck && state_ != RtcSessionState::confirmed) ||
        localHold_ || !isReadyToReOffer()) {
        return false;
    }
    return setHoldAndReoffer(true, std::move(done));
}

bool RTCSession::unhold(ReofferDone done) {
    logger_.d("unhold()");
    // The counterpart of hold(): it needs a local hold to release. If the peer holds the call as
    // well, that hold stays in force.
    if ((state_ != RtcSessionState::waitingForAck && state_ != RtcSessionState::confirmed) ||
        !localHold_ || !isReadyToReOffer()) {
        return false;
    }
    return setHoldAndReoffer(false, std::move(done));
}

bool RTCSession::setHoldAndReoffer(bool hold, ReofferDone done) {
    // The flag is changed before the offer is made because sendOffer() reads localHold_ to write
    // the media directions. The event goes out at once too; if the peer refuses, the callback
    // below takes both back.
    localHold_ = hold;
    if (hold) {
        onhold(Originator::local);
    } else {
        onunhold();
    }
    auto reoffer = std::make_shared<Reoffer>();
    reoffer->constraints = rtcOfferConstraints_;
    // Only a weak pointer is kept, so that a pending offer does not keep the session alive through
    // its callback.
    std::weak_ptr<RTCSession> weak = weak_from_this();
    reoffer->done = [weak, hold, done = std::move(done)](const ReofferOutcome& outcome) {
        auto self = weak.lock();
        if (self && self->uaAlive()) {
            // The peer refused, so the old state still holds on both sides. A refused hold puts
            // localHold_ back to false and raises the unhold event; a refused unhold does the
            // reverse.
            if (outcome.kind == ReofferOutcome::Kind::rejected && !self->isEnded()) {
                // The peer keeps the call as it was, and so does this side.
                self->localHold_ = !hold;
                if (hold) {
                    self->onunhold();
                } else {
                    self->onhold(Originator::local);
                }
            } else if (outcome.kind == ReofferOutcome::Kind::failed && !self->isEnded() &&
                       !self->endingWithBye_) {
                // After a failed outcome the two sides may disagree about the media, so the call
                // is ended. The condition above leaves out a session that has ended or is already
                // ending with a BYE.
                self->terminate({"WebRTC Error",
                                 {},
                                 std::nullopt,
                                 500,
                                 hold ? "Hold Failed" : "Unhold Failed"});
            }
        }
        // The caller is told last, when the hold state has been put back or the call is being
        // ended, and also when the session no longer exists.
        if (done) {
            done(outcome);
        }
    };
    // The true returned after this says only that the offer was started; its result arrives
    // through done.
    sendReinvite(std::move(reoffer));
    return true;
}

void RTCSession::onhold(Originator originator) {
    logger_.d("session onhold");
    // setHoldAndReoffer() and applyRemoteHold() change their hold flag before they call this, and
    // the local media is brought up to date before listeners hear of the hold.
    setLocalMediaStatus();
    logger_.d(R"(emit "hold")");
    auto event = callEvent<EventCallHold>();
    event.originator = originator;
    emit(event);
}

void RTCSession::onunhold() {
    logger_.d("session onunhold");
    // Raised when either side releases its own hold. The event names no originator, and the other
    // side's hold may still be in force.
    setLocalMediaStatus();
    logger_.d(R"(emit "unhold")");
    emit(callEvent<EventCallUnhold>());
}

bool RTCSession::isReadyToReOffer() const {
    // The gate for every new offer of this side: the engine must be free, a dialog must exist and
    // no offer may be open in either direction. RFC 3261 forbids a second INVITE in a dialog while
    // one is in progress; it would draw a 491.
    if (!offerAnswer_->rtcReady()) {
        logger_.d("_isReadyToReOffer() | internal WebRTC status not ready");
        return false;
    }
    if (!dialog_) {
        logger_.d("_isReadyToReOffer() | session not established yet");
        return false;
    }
    if (dialog_->uac_pending_reply || dialog_->uas_pending_reply) {
        logger_.d("_isReadyToReOffer() | there is another INVITE/UPDATE transaction in progress");
        return false;
    }
    return true;
}

bool RTCSession::renegotiate(RenegotiateOptions options) {
    logger_.d("renegotiate()");
    // As with hold(), false means that nothing was started, and options.done is not called then.
    if (state_ != RtcSessionState::waitingForAck && state_ != RtcSessionState::confirmed) {
        return false;
    }
    if (!isReadyToReOffer()) {
        return false;
    }
    auto reoffer = std::make_shared<Reoffer>();
    reoffer->constraints =
        options.rtcOfferConstraints ? options.rtcOfferConstraints : rtcOfferConstraints_;
    reoffer->extraHeaders = std::move(options.extraHeaders);
    // A caller that passes done takes over the decision about failures; the session does not end
    // itself for it. Without done, a failed outcome ends the call with 500, while a rejected one
    // leaves it as it is.
    if (options.done) {
        reoffer->done = std::move(options.done);
    } else {
        std::weak_ptr<RTCSession> weak = weak_from_this();
        reoffer->done = [weak](const ReofferOutcome& outcome) {
            auto self = weak.lock();
            if (self && self->uaAlive() && outcome.kind == ReofferOutcome::Kind::failed &&
                !self->isEnded() && !self->endingWithBye_) {
                self->terminate(
                    {"WebRTC Error", {}, std::nullopt, 500, "Media Renegotiation Failed"});
            }
        };
    }
    setLocalMediaStatus();
    // Every call of this system is audio-only: a re-offer never brings up local video.
    if (options.useUpdate) {
        reoffer->method = SipMethod::UPDATE;
        sendUpdate(std::move(reoffer));
    } else {
        sendReinvite(std::move(reoffer));
    }
    return true;
}

// --- sending an offer

void RTCSession::sendReinvite(std::shared_ptr<Reoffer> reoffer) {
    logger_.d("sendReinvite()");
    reoffer->method = SipMethod::INVITE;
    // A re-INVITE from this side always carries an offer; a request without SDP is possible only
    // through sendUpdate().
    reoffer->sdpOffer = true;
    sendOffer(reoffer);
}

void RTCSession::sendUpdate(std::shared_ptr<Reoffer> reoffer) {
    logger_.d("sendUpdate()");
    reoffer->method = SipMethod::UPDATE;
    // An UPDATE without an offer only refreshes the session timer. It goes out without a body and
    // never touches the media engine.
    if (!reoffer->sdpOffer) {
        sendOfferRequest(reoffer, std::nullopt);
        return;
    }
    sendOffer(reoffer);
}

void RTCSession::sendOffer(const std::shared_ptr<Reoffer>& reoffer) {
    // Also the entry for a repeated attempt: retryAfterGlare() comes back here with the same
    // Reoffer, which keeps its method, headers and retry count.
    offerAnswer_->createLocalDescription(
        SdpType::offer, reoffer->constraints,
        [self = shared_from_this(), reoffer](MediaResult<SessionDescription> description) {
            if (!self->uaAlive()) {
                return;
            }
            if (!description.ok()) {
                if (reoffer->method == SipMethod::INVITE) {
                    self->logger_.e(description.error().message);
                }
                self->finishReoffer(
                    reoffer, {ReofferOutcome::Kind::failed, nullptr, description.error().message});
                return;
            }
            // The hold flags are read now and not when the offer was requested, so an attempt
            // repeated after a glare describes the hold state of that later moment.
            sdp::EditResult offer = mangleOffer(description.value().sdp,
                                                HoldState{self->localHold_, self->remoteHold_});
            if (!offer.ok()) {
                self->finishReoffer(
                    reoffer, {ReofferOutcome::Kind::failed, nullptr, offer.error().toString()});
                return;
            }
            self->logger_.d(R"(emit "sdp")");
            self->emit(EventSdp{});
            // A listener may have ended the session during the event. The offer then finishes as
            // failed instead of being sent in a closed session.
            if (self->isTerminated()) {
                self->finishReoffer(
                    reoffer, {ReofferOutcome::Kind::failed, nullptr, "Invalid status: terminated"});
                return;
            }
            self->sendOfferRequest(reoffer, std::move(offer.value()));
        });
}

std::vector<std::string> RTCSession::reofferHeaders(const Reoffer& reoffer) const {
    // The caller's own headers come first. Content-Type is added only when there is a body, and
    // Session-Expires only when the session timer supplies a line for it.
    std::vector<std::string> headers = reoffer.extraHeaders;
    headers.push_back("Contact: " + contact_);
    if (reoffer.sdpOffer) {
        headers.push_back("Content-Type: application/sdp");
    }
    if (auto line = sessionTimer_->sessionExpiresLine()) {
        headers.push_back(*line);
    }
    return headers;
}

void RTCSession::sendOfferRequest(const std::shared_ptr<Reoffer>& reoffer,
                                  std::optional<std::string> sdp) {
    // Starts from the session's common handlers and adds those that settle this offer. The added
    // ones hold the session weakly, so an unanswered request does not prolong its life.
    auto handlers = sessionRequestHandlers();
    std::weak_ptr<RTCSession> weak = weak_from_this();
    handlers->on<EventOnSuccessResponse>([weak, reoffer](const EventOnSuccessResponse& event) {
        if (auto self = weak.lock(); self && self->uaAlive()) {
            self->receiveReofferResponse(reoffer, event.response);
        }
    });
    handlers->on<EventOnErrorResponse>([weak, reoffer](const EventOnErrorResponse& event) {
        if (auto self = weak.lock(); self && self->uaAlive()) {
            self->refuseReoffer(reoffer, event.response);
        }
    });
    // After the session's own handling (which ends the call), the offer learns its end too.
    auto endsTheCall = [weak, reoffer](std::string error) {
        if (auto self = weak.lock(); self && self->uaAlive()) {
            self->finishReoffer(reoffer, {ReofferOutcome::Kind::failed, nullptr, error});
        }
    };
    // These three ends come without a response, so the outcome carries a null one and a text of
    // its own.
    handlers->on<EventOnDialogError>(
        [endsTheCall](const EventOnDialogError&) { endsTheCall("Dialog Error"); });
    handlers->on<EventOnTransportError>(
        [endsTheCall](const EventOnTransportError&) { endsTheCall("Connection Error"); });
    handlers->on<EventOnRequestTimeout>(
        [endsTheCall](const EventOnRequestTimeout&) { endsTheCall("Request Timeout"); });

    DialogRequestOptions request;
    request.extraHeaders = reofferHeaders(*reoffer);
    request.eventHandlers = std::move(handlers);
    request.body = std::move(sdp);
    // A request that cannot be sent throws and will never get a response, so the outcome has to be
    // delivered here.
    try {
        sendRequest(reoffer->method, std::move(request));
    } catch (const std::exception& error) {
        logger_.e(error.what());
        finishReoffer(reoffer, {ReofferOutcome::Kind::failed, nullptr, error.what()});
    }
}

void RTCSession::receiveReofferResponse(const std::shared_ptr<Reoffer>& reoffer,
                                        const std::shared_ptr<const IncomingResponse>& response) {
    if (isTerminated()) {
        finishReoffer(reoffer,
                      {ReofferOutcome::Kind::failed, response, "Invalid status: terminated"});
        return;
    }
    const bool invite = reoffer->method == SipMethod::INVITE;
    // A 2xx to an INVITE is repeated until its ACK arrives, hence the ACK before the check for a
    // repeat below. An UPDATE has no ACK.
    if (invite) {
        // Every 2xx is acknowledged, a repeated one included.
        sendRequest(SipMethod::ACK);
    } else {
        sessionTimer_->handleSessionTimersInIncomingResponse(*response);
    }
    // From here on a 2xx counts once. A repeated one must not apply the same answer again, and for
    // an INVITE must not set the session timer again either, which is why that call stands after
    // this check.
    if (reoffer->handled) {
        return;
    }
    reoffer->handled = true;
    if (invite) {
        sessionTimer_->handleSessionTimersInIncomingResponse(*response);
    }
    // A refresh without an offer expects no answer, so the 2xx alone is a success.
    if (!reoffer->sdpOffer) {
        finishReoffer(reoffer, {ReofferOutcome::Kind::succeeded, response, {}});
        return;
    }
    // For an UPDATE a body of nothing but white space counts as no answer; for an INVITE only a
    // truly empty body does.
    const bool hasAnswer =
        invite ? !response->body.empty() : !trimLinearWhiteSpace(response->body).empty();
    // The peer accepted the offer, but without usable SDP the engine still waits for an answer.
    // That is failed and not rejected, because the peer no longer has the old state.
    if (!hasAnswer || !hasPlainSdpContentType(*response)) {
        finishReoffer(reoffer, {ReofferOutcome::Kind::failed, response, "no SDP answer"});
        return;
    }
    logger_.d(R"(emit "sdp")");
    emit(EventSdp{});
    offerAnswer_->setRemoteDescription(
        SdpType::answer, response->body,
        [self = shared_from_this(), reoffer, response](std::optional<MediaError> error) {
            if (!error) {
                self->finishReoffer(reoffer, {ReofferOutcome::Kind::succeeded, response, {}});
                return;
            }
            // The outcome is delivered before the event, so by the time listeners hear of the
            // refused answer the callback has already acted on it, for example by ending the call.
            self->finishReoffer(reoffer, {ReofferOutcome::Kind::failed, response, error->message});
            self->logger_.e(R"(emit "peerconnection:setremotedescriptionfailed" [error:)" +
                            error->message + "]");
            self->emit(EventSetRemoteDescriptionFailed{});
        });
}

void RTCSession::refuseReoffer(const std::shared_ptr<Reoffer>& reoffer,
                               const std::shared_ptr<const IncomingResponse>& response) {
    if (isTerminated()) {
        finishReoffer(reoffer,
                      {ReofferOutcome::Kind::failed, response, "Invalid status: terminated"});
        return;
    }
    // 491 Request Pending means that both sides sent an offer at the same moment; it says nothing
    // against the offer itself.
    const bool glare = response->status_code == 491;
    // The engine is put back first in both cases: a retry creates a new offer, and a rejected
    // outcome promises that the call is in its former state.
    restoreEngineAfterRefusedOffer([self = shared_from_this(), reoffer, response, glare] {
        // The retries of one Reoffer are limited by kMaxGlareRetries. After that the 491 is
        // treated as an ordinary refusal, which the call survives.
        if (glare && reoffer->glareRetries < kMaxGlareRetries) {
            self->retryAfterGlare(reoffer, response);
            return;
        }
        self->logger_.w("re-offer refused: " + statusLine(*response));
        self->finishReoffer(reoffer,
                            {ReofferOutcome::Kind::rejected, response, statusLine(*response)});
    });
}

void RTCSession::retryAfterGlare(const std::shared_ptr<Reoffer>& reoffer,
                                 std::shared_ptr<const IncomingResponse> response) {
    // RFC 3261 section 14.1: the side that made the Call-ID waits 2.1 to 4 s, the other side up
    // to 2 s, in steps of 10 ms, then tries once more.
    const bool callIdOwner = direction() == Direction::outgoing;
    // A draw of 0.5 gives the Call-ID owner floor(95.5) = 95 steps, so 2100 + 950 = 3050 ms; the
    // other side gets 100 steps, so 1000 ms. With draws below 1 the highest steps are 190 and 200,
    // which gives the limits of 4000 and 2000 ms. The different ranges keep the two sides from
    // colliding again.
    const int steps =
        static_cast<int>(std::floor(Math::randomDouble(ua_->random()) * (callIdOwner ? 191 : 201)));
    const std::int64_t delayMs = (callIdOwner ? 2100 : 0) + steps * 10;
    // Counted when the wait begins, so a wait that ends with the session still not ready uses up
    // an attempt too.
    ++reoffer->glareRetries;
    logger_.i("re-offer met a crossing offer (491), trying again in " + std::to_string(delayMs) +
              " ms");
    startTimer(delayMs, [this, reoffer, response] {
        // The session can end during the wait. The offer still gets its outcome, so that its
        // callback is not left open.
        if (isEnded()) {
            finishReoffer(reoffer,
                          {ReofferOutcome::Kind::failed, response, "Invalid status: terminated"});
            return;
        }
        if (!isReadyToReOffer()) {
            // The crossing offer is still being handled.
            if (reoffer->glareRetries < kMaxGlareRetries) {
                retryAfterGlare(reoffer, response);
            } else {
                // Out of attempts: reported as rejected, not failed, so that a hold is taken back
                // and the call goes on.
                finishReoffer(reoffer,
                              {ReofferOutcome::Kind::rejected, response, statusLine(*response)});
            }
            return;
        }
        // Cleared for the new request, or receiveReofferResponse() would take its 2xx for a
        // repetition and ignore the answer.
        reoffer->handled = false;
        sendOffer(reoffer);
    });
}

void RTCSession::restoreEngineAfterRefusedOffer(Step next) {
    // The engine took our offer as its local description; the peer did not. The last agreed
    // answer is applied again, so that the engine and the peer are back on the same session.
    std::optional<SessionDescription> agreed =
        connection_ ? connection_->remoteDescription() : std::nullopt;
    // Nothing to undo when the engine holds no open offer, for instance after a refresh without
    // SDP. If the last remote description was an offer of the peer, there is no answer to apply
    // again. In these cases next runs at once.
    if (!connection_ || connection_->signalingState() != SignalingState::haveLocalOffer ||
        !agreed || agreed->type != SdpType::answer) {
        next();
        return;
    }
    offerAnswer_->setRemoteDescription(
        SdpType::answer, agreed->sdp,
        [self = shared_from_this(), next](std::optional<MediaError> error) {
            // Even if the engine cannot be put back, next still runs, because the offer has to
            // reach its outcome either way.
            if (error) {
                self->logger_.w("could not return the media engine to the agreed session: " +
                                error->message);
            }
            next();
        });
}

void RTCSession::finishReoffer(const std::shared_ptr<Reoffer>& reoffer, ReofferOutcome outcome) {
    // The single place where done is called. Several ends can meet in one offer, such as a
    // transport error after a failure; the first one counts and later ones are dropped.
    if (reoffer->finished) {
        return;
    }
    // Set before done runs, because done may end the session and lead back here for the same
    // offer.
    reoffer->finished = true;
    if (reoffer->done) {
        reoffer->done(outcome);
    }
}

// --- offers of the peer

void RTCSession::receiveReinvite(const std::shared_ptr<IncomingRequest>& request) {
    logger_.d("receiveReinvite()");
    // Reset for each re-INVITE, because sendReinviteAnswer() reads it to tell whether the SDP it
    // sends is an answer or this side's own offer.
    lateSdp_ = false;
    // A re-INVITE without SDP asks this side to make the offer: it goes into the 2xx and the
    // peer's answer comes with the ACK. The application is not asked in this case.
    if (request->body.empty()) {
        lateSdp_ = true;
        offerAnswer_->createLocalDescription(
            SdpType::offer, rtcOfferConstraints_,
            [self = shared_from_this(), request](MediaResult<SessionDescription> offer) {
                if (!self->uaAlive() || self->isTerminated()) {
                    return;
                }
                if (!offer.ok()) {
                    request->reply(500);
                    return;
                }
                self->sendReinviteAnswer(request, offer.value().sdp);
            });
        return;
    }
    // Only plain SDP can be processed; anything else gets 415 before the application or the engine
    // sees it.
    if (!hasPlainSdpContentType(*request)) {
        logger_.d("invalid Content-Type");
        request->reply(415);
        return;
    }
    const sdp::Description& offer = request->parseSDP();
    EventReInvite event;
    event.request = request;
    // Tells the application which kinds of media the peer offers. The sections are judged by type
    // alone, so one offered with port 0 counts as well.
    for (const auto& section : offer.media) {
        event.hasAudio = event.hasAudio || section.type() == "audio";
        event.hasVideo = event.hasVideo || section.type() == "video";
    }
    // The offer reaches the engine only once the application has accepted it: a refused
    // re-INVITE leaves the engine on the session the peer still has.
    auto decided = std::make_shared<bool>(false);
    std::weak_ptr<RTCSession> weak = weak_from_this();
    // callback and reject share the decided flag, so the first of them wins and later calls do
    // nothing. They may be called after the event has returned, hence the weak pointer; until then
    // the peer has no final reply.
    event.callback = [weak, request, decided](const CallOptions&) {
        auto self = weak.lock();
        if (self && self->uaAlive() && !*decided) {
            *decided = true;
            self->acceptReinvite(request);
        }
    };
    event.reject = [weak, request, decided](int statusCode) {
        auto self = weak.lock();
        if (self && self->uaAlive() && !*decided) {
            // Only final refusals are allowed: 488 passes, 200 or 180 throws. The check stands
            // before decided is set, so after a throw the application can still accept or refuse.
            if (statusCode < 300 || statusCode > 699) {
                throw TypeError("Invalid status_code: " + std::to_string(statusCode));
            }
            *decided = true;
            self->rejectReinvite(request, statusCode);
        }
    };
    if (!hasListeners<EventReInvite>()) {
        // Nobody to ask: the offer is taken.
        event.callback(CallOptions{});
        return;
    }
    emit(event);
}

void RTCSession::acceptReinvite(const std::shared_ptr<IncomingRequest>& request) {
    // The application may decide long after the event, when the session has already ended.
    if (isTerminated()) {
        return;
    }
    answerInDialogOffer(request, "Got anerror on re-INVITE: ", [this, request](std::string sdp) {
        sendReinviteAnswer(request, std::move(sdp));
    });
}

void RTCSession::answerInDialogOffer(const std::shared_ptr<IncomingRequest>& request,
                                     std::string failureLog,
                                     std::function<void(std::string sdp)> send) {
    // Shared by re-INVITE and UPDATE, which differ only in how they send the answer. A refused
    // offer or a failed answer has already been replied to with 488 or 500 by
    // processInDialogSdpOffer(), so an error is only logged here and send does not run.
    processInDialogSdpOffer(request,
                            [self = shared_from_this(), failureLog = std::move(failureLog),
                             send = std::move(send)](MediaResult<SessionDescription> answer) {
                                if (!self->uaAlive() || self->isTerminated()) {
                                    return;
                                }
                                if (!answer.ok()) {
                                    self->logger_.e(failureLog + answer.error().message);
                                    return;
                                }
                                send(std::move(answer.value().sdp));
                            });
}

void RTCSession::rejectReinvite(const std::shared_ptr<IncomingRequest>& request, int statusCode) {
    // A refusal is sent only from the confirmed state; in any other state this does nothing.
    if (state_ != RtcSessionState::confirmed) {
        return;
    }
    logger_.i("Rejecting with status code: " + std::to_string(statusCode) + ", reason: ");
    request->reply(statusCode);
}

void RTCSession::sendReinviteAnswer(const std::shared_ptr<IncomingRequest>& request,
                                    std::string sdp) {
    std::vector<std::string> headers{"Contact: " + contact_};
    // Called before the headers are moved into the reply, because it receives the list to add the
    // session timer's own lines for the 2xx.
    sessionTimer_->handleSessionTimersInIncomingRequest(*request, headers);
    // Only an offer of this side is edited; an answer to the peer's offer goes out as the engine
    // made it. If the edit fails, the unedited SDP is sent.
    if (lateSdp_) {
        // This side's offer, with the hold directions.
        sdp::EditResult offer = mangleOffer(sdp, HoldState{localHold_, remoteHold_});
        if (offer.ok()) {
            sdp = std::move(offer.value());
        }
    }
    std::weak_ptr<RTCSession> weak = weak_from_this();
    ReplyOptions reply;
    reply.extra_headers = std::move(headers);
    // Copied and not moved, because on_success needs the same SDP again for repeating the 2xx.
    reply.body = sdp;
    reply.on_success = [weak, request, sdp] {
        auto self = weak.lock();
        // Runs once the 200 has been sent. A session that has left the confirmed state in the
        // meantime is not pulled back into waitingForAck.
        if (!self || self->state_ != RtcSessionState::confirmed) {
            return;
        }
        self->state_ = RtcSessionState::waitingForAck;
        // A 2xx to an INVITE is repeated until the ACK arrives, and the wait for that ACK is
        // limited; the two timers stand for these two duties.
        self->setInvite2xxTimer(request, sdp);
        self->setACKTimer();
    };
    request->reply(200, std::move(reply));
}

void RTCSession::receiveUpdate(const std::shared_ptr<IncomingRequest>& request) {
    logger_.d("receiveUpdate()");
    // The application is only informed of an UPDATE, before the reply is made; unlike a re-INVITE
    // it cannot be refused through this event.
    EventUpdate event;
    event.request = request;
    emit(event);
    // An UPDATE without SDP is a session refresh: the timer is handled and a 200 without a body
    // returned, with no change to media or hold.
    if (trimLinearWhiteSpace(request->body).empty()) {
        std::vector<std::string> headers{"Contact: " + contact_};
        sessionTimer_->handleSessionTimersInIncomingRequest(*request, headers);
        ReplyOptions reply;
        reply.extra_headers = std::move(headers);
        request->reply(200, std::move(reply));
        return;
    }
    if (!hasPlainSdpContentType(*request)) {
        logger_.d("invalid Content-Type");
        request->reply(415);
        return;
    }
    // An UPDATE is complete with its 200, since no ACK follows. So there is no waitingForAck and
    // no timer here, unlike in sendReinviteAnswer().
    answerInDialogOffer(request, "Got error on UPDATE: ", [this, request](std::string sdp) {
        std::vector<std::string> headers{"Contact: " + contact_};
        sessionTimer_->handleSessionTimersInIncomingRequest(*request, headers);
        ReplyOptions reply;
        reply.extra_headers = std::move(headers);
        reply.body = std::move(sdp);
        request->reply(200, std::move(reply));
    });
}

void RTCSession::processInDialogSdpOffer(const std::shared_ptr<IncomingRequest>& request,
                                         DescriptionDone done) {
    logger_.d("_processInDialogSdpOffer()");
    // The steps are: read the hold from the offer, give the offer to the engine, take over the
    // hold, create the answer. done gets the answer or an error, and errors of the engine have
    // been replied to by then.
    const sdp::Description& offer = request->parseSDP();
    if (audioOnly_) {
        logger_.i(
            "Remote media update: offeredVideo=" + std::string(boolText(videoOffered(offer))) +
            ", acceptedVideo=false, audioOnly=true");
    }
    // Read now but applied only after the engine has taken the offer, so that an offer refused
    // with 488 leaves remoteHold_ as it was.
    const bool holdIsOffered = holdOffered(offer, audioOnly_);
    logger_.d(R"(emit "sdp")");
    const std::string forEngine = sdpOfferToWebRTC(request->body).value_or("");
    emit(EventSdp{});
    // The event above may have led a listener to end the session; the engine is then left alone.
    if (isTerminated()) {
        done(MediaError{"Invalid status: terminated"});
        return;
    }
    offerAnswer_->setRemoteDescription(
        SdpType::offer, forEngine,
        [self = shared_from_this(), request, holdIsOffered,
         done = std::move(done)](std::optional<MediaError> error) mutable {
            if (error) {
                request->reply(488);
                self->logger_.e(R"(emit "peerconnection:setremotedescriptionfailed" [error:)" +
                                error->message + "]");
                self->emit(EventSetRemoteDescriptionFailed{});
                done(MediaError{"peerconnection.setRemoteDescription() failed"});
                return;
            }
            if (self->isTerminated()) {
                done(MediaError{"Invalid status: terminated"});
                return;
            }
            // Done before the answer is created, so that the local media and the listeners are
            // already on the new hold state when the answer describes it.
            self->applyRemoteHold(holdIsOffered);
            // The hold and unhold events also give listeners the chance to end the session, so
            // this is checked once more.
            if (self->isTerminated()) {
                done(MediaError{"Invalid status: terminated"});
                return;
            }
            self->offerAnswer_->createLocalDescription(
                SdpType::answer, self->rtcAnswerConstraints_,
                [self, request, done = std::move(done)](MediaResult<SessionDescription> answer) {
                    // A 500 goes out only while the session lives. Otherwise the result is passed
                    // on as it is, and answerInDialogOffer() drops it on seeing that the session
                    // has ended.
                    if (!answer.ok() && !self->isTerminated()) {
                        request->reply(500);
                        done(MediaError{"_createLocalDescription() failed"});
                        return;
                    }
                    done(std::move(answer));
                });
        });
}

void RTCSession::applyRemoteHold(bool holdIsOffered) {
    // Acts only on a change. A first offer with hold sets remoteHold_ and raises the hold event
    // with the remote originator; a second one, for instance a refresh, changes nothing and raises
    // nothing.
    if (remoteHold_ && !holdIsOffered) {
        remoteHold_ = false;
        onunhold();
    } else if (!remoteHold_ && holdIsOffered) {
        remoteHold_ = true;
        onhold(Originator::remote);
    }
}

}  // namespace ortane
