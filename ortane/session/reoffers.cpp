// The offers this side makes inside the confirmed dialog: hold and resume, renegotiation and
// session refreshes, by re-INVITE or UPDATE, with the glare retry of RFC 3261 section 14.1.
#include "ortane/session/reoffers.h"

#include <cmath>
#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/message_text.h"
#include "ortane/base/random_tokens.h"
#include "ortane/event_manager/events.h"
#include "ortane/media/media_stream.h"
#include "ortane/media/peer_connection.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/session/offer_answer.h"
#include "ortane/session/remote_offer.h"
#include "ortane/session/rtc_session_internal.h"
#include "ortane/session/session_timer.h"
#include "ortane/ua/ua.h"

namespace ortane {

namespace {

// Gives text such as "486 Busy Here". A missing code is written as 0 and a missing phrase leaves
// the space at the end.
std::string statusLine(const IncomingResponse& response) {
    return std::to_string(response.status_code.value_or(0)) + " " +
           response.reason_phrase.value_or("");
}

}  // namespace

using rtc_session_internal::hasSdpContentType;

RTCSession::Reoffers::Reoffers(RTCSession& session) : session_(session) {}

// --- hold and resume

bool RTCSession::Reoffers::hold(ReofferDone done) {
    session_.logger_.d("hold()");
    // False means that nothing was changed or sent and that `done` will not be called. Holding a
    // call that is already held locally also gives false.
    if ((session_.state_ != RtcSessionState::waitingForAck &&
         session_.state_ != RtcSessionState::confirmed) ||
        session_.localHold_ || !isReadyToReOffer()) {
        return false;
    }
    return setHoldAndReoffer(true, std::move(done));
}

bool RTCSession::Reoffers::unhold(ReofferDone done) {
    session_.logger_.d("unhold()");
    // The same conditions as for hold(), except that a local hold must be in place.
    if ((session_.state_ != RtcSessionState::waitingForAck &&
         session_.state_ != RtcSessionState::confirmed) ||
        !session_.localHold_ || !isReadyToReOffer()) {
        return false;
    }
    return setHoldAndReoffer(false, std::move(done));
}

bool RTCSession::Reoffers::setHoldAndReoffer(bool hold, ReofferDone done) {
    // The flag is set before the offer is made, because sendOffer reads it to write the hold into
    // the SDP. The hold event therefore goes out before the peer has agreed, and a rejection has
    // to take both back.
    session_.localHold_ = hold;
    if (hold) {
        session_.onhold(Originator::local);
    } else {
        session_.onunhold();
    }
    auto reoffer = std::make_shared<Reoffer>();
    reoffer->constraints = session_.rtcOfferConstraints_;
    std::weak_ptr<RTCSession> weak = session_.weak_from_this();
    reoffer->done = [this, weak, hold, done = std::move(done)](const ReofferOutcome& outcome) {
        auto self = weak.lock();
        if (self && self->uaAlive()) {
            // The two bad outcomes differ. After a rejection the call goes on: a hold refused with
            // 488 sets localHold_ back to false and reports the call as resumed. After a failure
            // the two sides may no longer agree on the media, so the call is ended with 500,
            // unless it is already ending.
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
                self->terminate({"WebRTC Error",
                                 {},
                                 std::nullopt,
                                 500,
                                 hold ? "Hold Failed" : "Unhold Failed"});
            }
        }
        // The caller's callback comes last, so it sees the hold state already put back or the call
        // already being ended. It stands outside the check above and is called even when the
        // session is gone.
        if (done) {
            done(outcome);
        }
    };
    sendReinvite(std::move(reoffer));
    return true;
}

bool RTCSession::Reoffers::isReadyToReOffer() const {
    if (!session_.offerAnswer_->rtcReady()) {
        session_.logger_.d("_isReadyToReOffer() | internal WebRTC status not ready");
        return false;
    }
    if (!session_.dialog_) {
        session_.logger_.d("_isReadyToReOffer() | session not established yet");
        return false;
    }
    // RFC 3261 forbids a new INVITE while another is in progress in either direction: "uac" stands
    // for our own request, "uas" for one from the peer.
    if (session_.dialog_->uac_pending_reply || session_.dialog_->uas_pending_reply) {
        session_.logger_.d(
            "_isReadyToReOffer() | there is another INVITE/UPDATE transaction in progress");
        return false;
    }
    return true;
}

bool RTCSession::Reoffers::renegotiate(RenegotiateOptions options) {
    session_.logger_.d("renegotiate()");
    // As with hold(), false means that no offer was started and `done` stays uncalled.
    if (session_.state_ != RtcSessionState::waitingForAck &&
        session_.state_ != RtcSessionState::confirmed) {
        return false;
    }
    if (!isReadyToReOffer()) {
        return false;
    }
    auto reoffer = std::make_shared<Reoffer>();
    // Constraints given here apply to this renegotiation only; the session's own stay as they are
    // for later offers.
    reoffer->constraints =
        options.rtcOfferConstraints ? options.rtcOfferConstraints : session_.rtcOfferConstraints_;
    reoffer->extraHeaders = std::move(options.extraHeaders);
    // A caller that passes `done` also takes over the decision about a failed offer. Without one,
    // a failure ends the call with 500, while a rejection leaves it running as it was.
    if (options.done) {
        reoffer->done = std::move(options.done);
    } else {
        std::weak_ptr<RTCSession> weak = session_.weak_from_this();
        reoffer->done = [weak](const ReofferOutcome& outcome) {
            auto self = weak.lock();
            if (self && self->uaAlive() && outcome.kind == ReofferOutcome::Kind::failed &&
                !self->isEnded() && !self->endingWithBye_) {
                self->terminate(
                    {"WebRTC Error", {}, std::nullopt, 500, "Media Renegotiation Failed"});
            }
        };
    }
    session_.setLocalMediaStatus();
    // UPDATE is chosen before video is looked at, so a renegotiation by UPDATE does not open the
    // camera, whatever its media constraints say.
    if (options.useUpdate) {
        reoffer->method = SipMethod::UPDATE;
        sendUpdate(std::move(reoffer));
    } else if (session_.audioOnly_ || !videoRequested(options)) {
        // Every call this system places or answers is audio-only, so it always ends here.
        sendReinvite(std::move(reoffer));
    } else {
        // No constraints asked for video: the camera's default ones.
        sendVideoUpgradeReinvite(
            std::move(reoffer),
            options.mediaConstraints.value_or(MediaConstraints{.video = VideoConstraints{}}));
    }
    return true;
}

bool RTCSession::Reoffers::videoRequested(const RenegotiateOptions& options) {
    // Without media constraints video counts as asked for; with them, only when they name a
    // camera. The typed offer constraints have no loose "offerToReceiveVideo" entry that could
    // veto it.
    return !options.mediaConstraints || options.mediaConstraints->video.has_value();
}

void RTCSession::Reoffers::sendVideoUpgradeReinvite(std::shared_ptr<Reoffer> reoffer,
                                                    MediaConstraints media) {
    session_.logger_.d("sendVideoUpgradeReinvite()");
    // This path only adds video, so audio is left out of the capture even when the caller's
    // constraints ask for it.
    media.audio = false;
    // The shared pointer keeps the session alive until the capture reports back, which may take as
    // long as the user needs to allow the camera.
    session_.captureMedia(media, [this, self = session_.shared_from_this(),
                                  reoffer](MediaResult<std::shared_ptr<MediaStream>> captured) {
        if (!self->uaAlive()) {
            return;
        }
        if (!captured.ok()) {
            failVideoCapture(reoffer, captured.error().message);
            return;
        }
        // The call may have ended during the capture. No re-INVITE may follow then, and the offer
        // is closed as failed.
        if (self->isTerminated()) {
            finishReoffer(reoffer,
                          {ReofferOutcome::Kind::failed, nullptr, "Invalid status: terminated"});
            return;
        }
        self->localMediaStreamLocallyGenerated_ = true;
        // The re-INVITE waits until the video has been added, since an offer made earlier would
        // not contain it. If adding fails, nothing is sent and `done` learns the error.
        self->addLocalVideo(
            captured.value(), [this, reoffer] { sendReinvite(reoffer); },
            [this, reoffer](const std::string& error) {
                session_.logger_.e(error);
                finishReoffer(reoffer, {ReofferOutcome::Kind::failed, nullptr, error});
            });
    });
}

void RTCSession::Reoffers::failVideoCapture(const std::shared_ptr<Reoffer>& reoffer,
                                            const std::string& error) {
    if (session_.isTerminated()) {
        finishReoffer(reoffer,
                      {ReofferOutcome::Kind::failed, nullptr, "Invalid status: terminated"});
        return;
    }
    // The dialog is confirmed: the peer learns the end from a BYE.
    if (!session_.isEnded() && !session_.endingWithBye_) {
        // The call is ended before finishReoffer runs. The default `done` of renegotiate() would
        // otherwise find the call still up and end it with 500 instead of 480.
        session_.terminate(
            {"User Denied Media Access", {}, std::nullopt, 480, "User Denied Media Access"});
    }
    session_.logger_.e(R"(emit "getusermediafailed" [error:)" + error + "]");
    session_.emit(EventGetUserMediaFailed{});
    finishReoffer(reoffer,
                  {ReofferOutcome::Kind::failed, nullptr, "Invalid status: getUserMedia() failed"});
}

// --- sending an offer

void RTCSession::Reoffers::sendReinvite(std::shared_ptr<Reoffer> reoffer) {
    session_.logger_.d("sendReinvite()");
    reoffer->method = SipMethod::INVITE;
    // A re-INVITE sent from here carries an offer whatever the caller had set, while sendUpdate
    // follows the flag it finds.
    reoffer->sdpOffer = true;
    sendOffer(reoffer);
}

void RTCSession::Reoffers::sendUpdate(std::shared_ptr<Reoffer> reoffer) {
    session_.logger_.d("sendUpdate()");
    reoffer->method = SipMethod::UPDATE;
    // An UPDATE without SDP leaves the media alone, as a plain session refresh does. It skips the
    // local description, so the engine is not touched and there is no answer to wait for.
    if (!reoffer->sdpOffer) {
        sendOfferRequest(reoffer, std::nullopt);
        return;
    }
    sendOffer(reoffer);
}

// Common path of both methods and of the retry after glare: make the local description, write the
// hold state into it, announce it, then send it. The description arrives through a callback, so
// the session's state is checked again there.
void RTCSession::Reoffers::sendOffer(const std::shared_ptr<Reoffer>& reoffer) {
    session_.offerAnswer_->createLocalDescription(
        SdpType::offer, reoffer->constraints,
        [this, self = session_.shared_from_this(),
         reoffer](MediaResult<SessionDescription> description) {
            if (!self->uaAlive()) {
                return;
            }
            if (!description.ok()) {
                if (reoffer->method == SipMethod::INVITE) {
                    self->logger_.e(description.error().message);
                }
                finishReoffer(reoffer,
                              {ReofferOutcome::Kind::failed, nullptr, description.error().message});
                return;
            }
            // The hold state is read now, not when the offer was first asked for. A retry after
            // glare thus carries the state that holds at that moment.
            sdp::EditResult offer = mangleOffer(description.value().sdp,
                                                HoldState{self->localHold_, self->remoteHold_});
            if (!offer.ok()) {
                finishReoffer(reoffer,
                              {ReofferOutcome::Kind::failed, nullptr, offer.error().toString()});
                return;
            }
            self->logger_.d(R"(emit "sdp")");
            self->emit(EventSdp{});
            // The call may have ended while the description was being made, or in a listener of
            // the event just emitted. The request must not leave then.
            if (self->isTerminated()) {
                finishReoffer(
                    reoffer, {ReofferOutcome::Kind::failed, nullptr, "Invalid status: terminated"});
                return;
            }
            sendOfferRequest(reoffer, std::move(offer.value()));
        });
}

std::vector<std::string> RTCSession::Reoffers::reofferHeaders(const Reoffer& reoffer) const {
    // The list is built anew for each sending, so a retry carries the session timer's current
    // line. The caller's own headers come first.
    std::vector<std::string> headers = reoffer.extraHeaders;
    headers.push_back("Contact: " + session_.contact_);
    if (reoffer.sdpOffer) {
        headers.push_back("Content-Type: application/sdp");
    }
    if (auto line = session_.sessionTimer_->sessionExpiresLine()) {
        headers.push_back(*line);
    }
    return headers;
}

void RTCSession::Reoffers::sendOfferRequest(const std::shared_ptr<Reoffer>& reoffer,
                                            std::optional<std::string> sdp) {
    auto handlers = session_.sessionRequestHandlers();
    std::weak_ptr<RTCSession> weak = session_.weak_from_this();
    // This can fire several times for one re-INVITE, because the peer repeats its 2xx until the
    // ACK arrives; receiveReofferResponse sorts the repeats out. The session is held weakly, so a
    // pending request does not keep it alive.
    handlers->on<EventOnSuccessResponse>(
        [this, weak, reoffer](const EventOnSuccessResponse& event) {
            if (auto self = weak.lock(); self && self->uaAlive()) {
                receiveReofferResponse(reoffer, event.response);
            }
        });
    // An error response is the one path here that can end as rejected or be tried again; the three
    // errors further down end as failed.
    handlers->on<EventOnErrorResponse>([this, weak, reoffer](const EventOnErrorResponse& event) {
        if (auto self = weak.lock(); self && self->uaAlive()) {
            refuseReoffer(reoffer, event.response);
        }
    });
    // After the session's own handling (which ends the call), the offer learns its end too.
    auto endsTheCall = [this, weak, reoffer](std::string error) {
        if (auto self = weak.lock(); self && self->uaAlive()) {
            finishReoffer(reoffer, {ReofferOutcome::Kind::failed, nullptr, error});
        }
    };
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
    try {
        // An exception becomes an outcome, because hold() and renegotiate() tell how an offer
        // ended only through `done`.
        session_.sendRequest(reoffer->method, std::move(request));
    } catch (const std::exception& error) {
        session_.logger_.e(error.what());
        finishReoffer(reoffer, {ReofferOutcome::Kind::failed, nullptr, error.what()});
    }
}

void RTCSession::Reoffers::receiveReofferResponse(
    const std::shared_ptr<Reoffer>& reoffer,
    const std::shared_ptr<const IncomingResponse>& response) {
    if (session_.isTerminated()) {
        finishReoffer(reoffer,
                      {ReofferOutcome::Kind::failed, response, "Invalid status: terminated"});
        return;
    }
    // The method decides what a repeated response does. For INVITE it is acknowledged and then
    // dropped, so the session timers are read from the first 2xx only; for UPDATE the timers are
    // read before the check for a repeat.
    const bool invite = reoffer->method == SipMethod::INVITE;
    if (invite) {
        // Every 2xx is acknowledged, a repeated one included.
        session_.sendRequest(SipMethod::ACK);
    } else {
        session_.sessionTimer_->handleSessionTimersInIncomingResponse(*response);
    }
    if (reoffer->handled) {
        return;
    }
    // Set before the answer is applied, which finishes later through a callback: a 2xx repeated in
    // the meantime must not apply the same answer again.
    reoffer->handled = true;
    if (invite) {
        session_.sessionTimer_->handleSessionTimersInIncomingResponse(*response);
    }
    // Nothing was offered, so the 2xx alone is success and a body is not looked at.
    if (!reoffer->sdpOffer) {
        finishReoffer(reoffer, {ReofferOutcome::Kind::succeeded, response, {}});
        return;
    }
    // A body of blank space only counts as no answer for UPDATE. For INVITE any byte counts as a
    // body, and the content type decides next.
    const bool hasAnswer =
        invite ? !response->body.empty() : !trimLinearWhiteSpace(response->body).empty();
    if (!hasAnswer || !hasSdpContentType(*response)) {
        // This is failed and not rejected although the peer said 2xx: it took the offer without
        // saying which media it agreed to. For a hold or resume this ends the call.
        finishReoffer(reoffer, {ReofferOutcome::Kind::failed, response, "no SDP answer"});
        return;
    }
    session_.logger_.d(R"(emit "sdp")");
    session_.emit(EventSdp{});
    session_.offerAnswer_->setRemoteDescription(
        SdpType::answer, response->body,
        [this, self = session_.shared_from_this(), reoffer,
         response](std::optional<MediaError> error) {
            if (!error) {
                finishReoffer(reoffer, {ReofferOutcome::Kind::succeeded, response, {}});
                return;
            }
            // `done` runs before the event, so a listener of the event may find the call already
            // being ended.
            finishReoffer(reoffer, {ReofferOutcome::Kind::failed, response, error->message});
            self->logger_.e(R"(emit "peerconnection:setremotedescriptionfailed" [error:)" +
                            error->message + "]");
            self->emit(EventSetRemoteDescriptionFailed{});
        });
}

void RTCSession::Reoffers::refuseReoffer(const std::shared_ptr<Reoffer>& reoffer,
                                         const std::shared_ptr<const IncomingResponse>& response) {
    if (session_.isTerminated()) {
        finishReoffer(reoffer,
                      {ReofferOutcome::Kind::failed, response, "Invalid status: terminated"});
        return;
    }
    // Only 491 counts as glare. A response without a status code compares unequal and is a plain
    // refusal.
    const bool glare = response->status_code == 491;
    // The engine goes back first in both cases: a retry needs it free for a new offer, and after a
    // plain refusal the call goes on with the old session.
    restoreEngineAfterRefusedOffer([this, self = session_.shared_from_this(), reoffer, response,
                                    glare] {
        if (glare && reoffer->glareRetries < kMaxGlareRetries) {
            retryAfterGlare(reoffer, response);
            return;
        }
        self->logger_.w("re-offer refused: " + statusLine(*response));
        finishReoffer(reoffer, {ReofferOutcome::Kind::rejected, response, statusLine(*response)});
    });
}

void RTCSession::Reoffers::retryAfterGlare(const std::shared_ptr<Reoffer>& reoffer,
                                           std::shared_ptr<const IncomingResponse> response) {
    // RFC 3261 section 14.1: the side that made the Call-ID waits 2.1 to 4 s, the other side up
    // to 2 s, in steps of 10 ms, then tries once more.
    const bool callIdOwner = session_.direction() == Direction::outgoing;
    // With a random number from 0 up to but not including 1, the Call-ID's owner gets 0 to 190
    // steps, that is 2100 to 4000 ms, and the other side 0 to 200 steps, that is 0 to 2000 ms. A
    // draw of 0.5 gives 95 steps and 3050 ms, or 100 steps and 1000 ms.
    const int steps = static_cast<int>(
        std::floor(Math::randomDouble(session_.ua_->random()) * (callIdOwner ? 191 : 201)));
    const std::int64_t delayMs = (callIdOwner ? 2100 : 0) + steps * 10;
    // The try is counted when the wait starts, not when the offer leaves. A wait that ends while
    // the session is still busy uses up a try too, which keeps the waiting bounded.
    ++reoffer->glareRetries;
    session_.logger_.i("re-offer met a crossing offer (491), trying again in " +
                       std::to_string(delayMs) + " ms");
    session_.startTimer(delayMs, [this, reoffer, response] {
        if (session_.isEnded()) {
            finishReoffer(reoffer,
                          {ReofferOutcome::Kind::failed, response, "Invalid status: terminated"});
            return;
        }
        if (!isReadyToReOffer()) {
            // The crossing offer is still being handled.
            if (reoffer->glareRetries < kMaxGlareRetries) {
                retryAfterGlare(reoffer, response);
            } else {
                // The original 491 is reported as a rejection, so the call goes on and a hold or
                // resume is taken back.
                finishReoffer(reoffer,
                              {ReofferOutcome::Kind::rejected, response, statusLine(*response)});
            }
            return;
        }
        // If this stayed set, the 2xx to the new offer would be acknowledged but its answer
        // ignored.
        reoffer->handled = false;
        // The whole offer is made again rather than the old SDP resent, because the crossing offer
        // may have changed the session during the wait.
        sendOffer(reoffer);
    });
}

void RTCSession::Reoffers::restoreEngineAfterRefusedOffer(Step next) {
    // The engine took our offer as its local description; the peer did not. The last agreed
    // answer is applied again, so that the engine and the peer are back on the same session.
    std::optional<SessionDescription> agreed =
        session_.connection_ ? session_.connection_->remoteDescription() : std::nullopt;
    // Going back takes a pending local offer and an earlier answer from the peer to apply. If any
    // of these is missing, for instance after an UPDATE without SDP, `next` runs at once, before
    // this method returns.
    if (!session_.connection_ ||
        session_.connection_->signalingState() != SignalingState::haveLocalOffer || !agreed ||
        agreed->type != SdpType::answer) {
        next();
        return;
    }
    session_.offerAnswer_->setRemoteDescription(
        SdpType::answer, agreed->sdp,
        [self = session_.shared_from_this(), next](std::optional<MediaError> error) {
            // A failure here is only logged. `next` must still run, or the offer would neither be
            // retried nor reported.
            if (error) {
                self->logger_.w("could not return the media engine to the agreed session: " +
                                error->message);
            }
            next();
        });
}

void RTCSession::Reoffers::finishReoffer(const std::shared_ptr<Reoffer>& reoffer,
                                         ReofferOutcome outcome) {
    // Several paths can reach the end of one offer, such as a timeout after the call has been
    // terminated; only the first outcome counts.
    if (reoffer->finished) {
        return;
    }
    // Set before the callback, because `done` may end the call and so lead back here for the same
    // offer.
    reoffer->finished = true;
    if (reoffer->done) {
        reoffer->done(outcome);
    }
}

}  // namespace ortane
