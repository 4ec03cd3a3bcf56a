// The offers of the peer inside the confirmed dialog: its re-INVITE, with or without an offer,
// and its UPDATE.
#include "ortane/session/peer_offers.h"

#include <algorithm>
#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/message_text.h"
#include "ortane/event_manager/events.h"
#include "ortane/media/media_device.h"
#include "ortane/media/media_engine.h"
#include "ortane/media/media_stream.h"
#include "ortane/media/peer_connection.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/session/incoming_invite.h"
#include "ortane/session/offer_answer.h"
#include "ortane/session/remote_offer.h"
#include "ortane/session/rtc_session_internal.h"
#include "ortane/session/session_timer.h"
#include "ortane/ua/ua.h"

namespace ortane {

using rtc_session_internal::boolText;
using rtc_session_internal::hasSdpContentType;
using rtc_session_internal::refuseUnsupportedBody;

RTCSession::PeerOffers::PeerOffers(RTCSession& session) : session_(session) {}

// The body decides the path. Without one, this side makes the offer at once and asks nobody. With
// an SDP body, the application gets an EventReInvite whose `callback` and `reject` settle the
// request, possibly much later.
void RTCSession::PeerOffers::receiveReinvite(const std::shared_ptr<IncomingRequest>& request) {
    session_.logger_.d("receiveReinvite()");
    // Set anew for each re-INVITE because sendReinviteAnswer reads it to tell an own offer from an
    // answer. A true left over from an earlier request without a body would get a plain answer
    // edited as an offer.
    session_.lateSdp_ = false;
    if (request->body.empty()) {
        session_.lateSdp_ = true;
        // The description arrives later, so the step holds `self` to keep the session in existence
        // until then.
        session_.offerAnswer_->createLocalDescription(
            SdpType::offer, session_.rtcOfferConstraints_,
            [this, self = session_.shared_from_this(),
             request](MediaResult<SessionDescription> offer) {
                // The call may have ended while the offer was being made; in that case nothing is
                // sent from here, neither the 200 nor the 500.
                if (!self->uaAlive() || self->isTerminated()) {
                    return;
                }
                if (!offer.ok()) {
                    request->reply(500);
                    return;
                }
                sendReinviteAnswer(request, offer.value().sdp);
            });
        return;
    }
    // Checked before parseSDP and before the event, so the application is asked only about bodies
    // declared as SDP.
    if (!hasSdpContentType(*request)) {
        session_.logger_.d("invalid Content-Type");
        refuseUnsupportedBody(*request);
        return;
    }
    const sdp::Description& offer = request->parseSDP();
    EventReInvite event;
    event.request = request;
    // The flags add up over the sections: one audio and two video sections set both, while a
    // section of another type sets neither.
    for (const auto& section : offer.media) {
        event.hasAudio = event.hasAudio || section.type() == "audio";
        event.hasVideo = event.hasVideo || section.type() == "video";
    }
    // The offer reaches the engine only once the application has accepted it: a refused
    // re-INVITE leaves the engine on the session the peer still has.
    auto decided = std::make_shared<bool>(false);
    // A listener may store the event, so its closures hold the session weakly. They do not prolong
    // its life, and `this` is touched only after lock() has succeeded.
    std::weak_ptr<RTCSession> weak = session_.weak_from_this();
    event.callback = [this, weak, request, decided](const CallOptions&) {
        auto self = weak.lock();
        // `decided` is shared by both closures, so the first decision wins. It is set before
        // acceptReinvite runs, which makes a second call during the processing do nothing.
        if (self && self->uaAlive() && !*decided) {
            *decided = true;
            acceptReinvite(request);
        }
    };
    event.reject = [this, weak, request, decided](const ReInviteRejection& rejection) {
        auto self = weak.lock();
        // False tells the caller that no refusal was sent, here because the session is gone or the
        // request is already decided.
        if (!self || !self->uaAlive() || *decided) {
            return false;
        }
        // Only final codes outside 2xx can refuse: 299 and 700 throw, 300 and 699 pass. The throw
        // comes before `decided` changes, so the application can still accept, or reject with
        // another code.
        if (rejection.status_code < 300 || rejection.status_code > 699) {
            throw TypeError("Invalid status_code: " + std::to_string(rejection.status_code));
        }
        *decided = rejectReinvite(request, rejection);
        return *decided;
    };
    if (!session_.hasListeners<EventReInvite>()) {
        // Nobody to ask: the offer is taken.
        event.callback(CallOptions{});
        return;
    }
    // From here the request stays unanswered until a listener uses one of the two closures.
    session_.emit(event);
}

void RTCSession::PeerOffers::acceptReinvite(const std::shared_ptr<IncomingRequest>& request) {
    // The decision can come long after the event, when the call is already over.
    if (session_.isTerminated()) {
        return;
    }
    answerInDialogOffer(request, "Got anerror on re-INVITE: ", [this, request](std::string sdp) {
        sendReinviteAnswer(request, std::move(sdp));
    });
}

// Common to re-INVITE and UPDATE, which differ only in the `send` they pass. `send` runs only with
// an answer in hand and a session that has not ended. The error branch merely logs, because
// applyInDialogOffer has by then sent the 488 or 500 that a live session owes the peer.
void RTCSession::PeerOffers::answerInDialogOffer(const std::shared_ptr<IncomingRequest>& request,
                                                 std::string failureLog,
                                                 std::function<void(std::string sdp)> send) {
    processInDialogSdpOffer(request,
                            [self = session_.shared_from_this(), failureLog = std::move(failureLog),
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

bool RTCSession::PeerOffers::rejectReinvite(const std::shared_ptr<IncomingRequest>& request,
                                            const ReInviteRejection& rejection) {
    // Outside the confirmed state, for example while an ACK is awaited, nothing is sent. The false
    // goes back into `decided`, so the request stays open for a later decision.
    if (session_.state_ != RtcSessionState::confirmed) {
        return false;
    }
    session_.logger_.i("Rejecting with status code: " + std::to_string(rejection.status_code) +
                       ", reason: " + rejection.reason_phrase.value_or(""));
    ReplyOptions reply;
    reply.reason_phrase = rejection.reason_phrase;
    reply.extra_headers = rejection.extraHeaders;
    request->reply(rejection.status_code, std::move(reply));
    return true;
}

// Builds the 200 for both kinds of re-INVITE: `sdp` is the answer to the peer's offer or, with
// `lateSdp_` set, this side's own offer.
void RTCSession::PeerOffers::sendReinviteAnswer(const std::shared_ptr<IncomingRequest>& request,
                                                std::string sdp) {
    std::vector<std::string> headers{"Contact: " + session_.contact_};
    session_.sessionTimer_->handleSessionTimersInIncomingRequest(*request, headers);
    if (session_.lateSdp_) {
        // This side's offer, with the hold directions.
        sdp::EditResult offer =
            mangleOffer(sdp, HoldState{session_.localHold_, session_.remoteHold_});
        // When the edit fails, `sdp` is left as it was and goes out unedited.
        if (offer.ok()) {
            sdp = std::move(offer.value());
        }
    }
    std::weak_ptr<RTCSession> weak = session_.weak_from_this();
    ReplyOptions reply;
    reply.extra_headers = std::move(headers);
    reply.body = sdp;
    // The closure keeps its own copy of the SDP for the 2xx timer, which is why the body above is
    // copied and not moved. The weak reference lets the session go while the reply is pending.
    reply.on_success = [weak, request, sdp] {
        auto self = weak.lock();
        // The call may have ended before the reply went through; without this test a terminated
        // session would be put back into waitingForAck and its timers started.
        if (!self || self->state_ != RtcSessionState::confirmed) {
            return;
        }
        self->state_ = RtcSessionState::waitingForAck;
        self->incoming_->setInvite2xxTimer(request, sdp);
        self->incoming_->setACKTimer();
    };
    request->reply(200, std::move(reply));
    // Runs after the 200 has been handed over, for late offers and accepted offers alike.
    if (session_.data.callback) {
        session_.data.callback();
    }
}

// Unlike a re-INVITE, an UPDATE is not put up for decision: the event is emitted and the request
// is then answered without waiting for the application.
void RTCSession::PeerOffers::receiveUpdate(const std::shared_ptr<IncomingRequest>& request) {
    session_.logger_.d("receiveUpdate()");
    EventUpdate event;
    event.request = request;
    session_.emit(event);
    // A body of nothing but white space counts as no offer. The 200 then has no body either, and
    // the media session stays as it is.
    if (trimLinearWhiteSpace(request->body).empty()) {
        std::vector<std::string> headers{"Contact: " + session_.contact_};
        session_.sessionTimer_->handleSessionTimersInIncomingRequest(*request, headers);
        ReplyOptions reply;
        reply.extra_headers = std::move(headers);
        request->reply(200, std::move(reply));
        return;
    }
    if (!hasSdpContentType(*request)) {
        session_.logger_.d("invalid Content-Type");
        refuseUnsupportedBody(*request);
        return;
    }
    // The headers are made inside the step, when the answer is ready. An UPDATE has no ACK, so the
    // session state does not change here as it does after the 200 to a re-INVITE.
    answerInDialogOffer(request, "Got error on UPDATE: ", [this, request](std::string sdp) {
        std::vector<std::string> headers{"Contact: " + session_.contact_};
        session_.sessionTimer_->handleSessionTimersInIncomingRequest(*request, headers);
        ReplyOptions reply;
        reply.extra_headers = std::move(headers);
        reply.body = std::move(sdp);
        request->reply(200, std::move(reply));
    });
}

// Reads the offer and chooses the way to applyInDialogOffer: directly when no local video is
// needed, otherwise through sendOfferedVideo, so that the camera track is in place before the
// answer is made.
void RTCSession::PeerOffers::processInDialogSdpOffer(
    const std::shared_ptr<IncomingRequest>& request, DescriptionDone done) {
    session_.logger_.d("_processInDialogSdpOffer()");
    const sdp::Description& offer = request->parseSDP();
    if (session_.audioOnly_) {
        session_.logger_.i(
            "Remote media update: offeredVideo=" + std::string(boolText(videoOffered(offer))) +
            ", acceptedVideo=false, audioOnly=true");
    }
    const bool holdIsOffered = holdOffered(offer, session_.audioOnly_);
    // Good for one run only, since it moves `done` away. If the UA is gone by then, `done` is not
    // called at all.
    auto apply = [this, self = session_.shared_from_this(), request, holdIsOffered,
                  done = std::move(done)]() mutable {
        if (self->uaAlive()) {
            applyInDialogOffer(request, holdIsOffered, std::move(done));
        }
    };
    if (session_.audioOnly_ || !videoOffered(offer)) {
        apply();
        return;
    }
    sendOfferedVideo(std::move(apply));
}

// While the UA is alive, each outcome leads to `next`: no camera, failed capture, video added or
// video refused. Dropping it on one path would leave the peer's request without an answer.
void RTCSession::PeerOffers::sendOfferedVideo(Step next) {
    session_.engine_.enumerateDevices([self = session_.shared_from_this(),
                                       next](MediaResult<std::vector<MediaDeviceInfo>> devices) {
        if (!self->uaAlive()) {
            return;
        }
        // Stays false when the enumeration fails, so that case is handled like a device without a
        // camera.
        bool camera = false;
        if (!devices.ok()) {
            self->logger_.w("Failed to enumerate devices: " + devices.error().message);
        } else {
            camera = std::ranges::any_of(devices.value(), [](const MediaDeviceInfo& device) {
                return device.kind == "videoinput";
            });
        }
        if (!camera) {
            self->logger_.w("Remote wants to upgrade to video but no camera available to send");
            next();
            return;
        }
        self->captureMedia(
            MediaConstraints{.audio = true, .video = VideoConstraints{}},
            [self, next](MediaResult<std::shared_ptr<MediaStream>> captured) {
                if (!self->uaAlive()) {
                    return;
                }
                // Without a camera picture the offer is still answered, only without local
                // video.
                if (!captured.ok() || captured.value()->videoTracks().empty() ||
                    self->isTerminated()) {
                    self->logger_.w(
                        "Remote wants to upgrade to video but failed to get local "
                        "video");
                    // Also taken when the session has ended meanwhile; applyInDialogOffer then
                    // reports the terminated state through `done`.
                    next();
                    return;
                }
                // `next` is passed as the success step and also called from the error handler, so
                // a failure to add the video costs only the video.
                self->addLocalVideo(captured.value(), next, [self, next](const std::string& error) {
                    self->logger_.w(
                        "Remote wants to upgrade to video but its video cannot be "
                        "sent: " +
                        error);
                    next();
                });
            });
    });
}

// The order is fixed: remote description, hold, then the local answer, which needs the first two.
// Each stage can end early with an error through `done`.
void RTCSession::PeerOffers::applyInDialogOffer(const std::shared_ptr<IncomingRequest>& request,
                                                bool holdIsOffered, DescriptionDone done) {
    session_.logger_.d(R"(emit "sdp")");
    const std::string forEngine = sdpOfferToWebRTC(request->body).value_or("");
    session_.emit(EventSdp{});
    // A listener of the event may have ended the call, so the state is read again before the
    // engine is touched.
    if (session_.isTerminated()) {
        done(MediaError{"Invalid status: terminated"});
        return;
    }
    session_.offerAnswer_->setRemoteDescription(
        SdpType::offer, forEngine,
        [this, self = session_.shared_from_this(), request, holdIsOffered,
         done = std::move(done)](std::optional<MediaError> error) mutable {
            if (error) {
                // The engine could not take the offer. The peer is answered before the event and
                // `done`, so the callers have no reply left to send.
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
            // Followed only after the engine has taken the offer; a refused offer leaves the hold
            // state unchanged.
            applyRemoteHold(holdIsOffered);
            // The hold notification can lead to the end of the call, so the state is tested once
            // more.
            if (self->isTerminated()) {
                done(MediaError{"Invalid status: terminated"});
                return;
            }
            self->offerAnswer_->createLocalDescription(
                SdpType::answer, self->rtcAnswerConstraints_,
                [self, request, done = std::move(done)](MediaResult<SessionDescription> answer) {
                    // If the call has ended, no 500 is sent; the result goes through `done` to
                    // answerInDialogOffer, which drops it.
                    if (!answer.ok() && !self->isTerminated()) {
                        request->reply(500);
                        done(MediaError{"_createLocalDescription() failed"});
                        return;
                    }
                    done(std::move(answer));
                });
        });
}

// Reacts to changes only. Not held and hold offered gives onhold, held and no hold offered gives
// onunhold, and an offer that repeats the present state notifies nobody. The flag is set first, so
// code run by the notification sees the new state.
void RTCSession::PeerOffers::applyRemoteHold(bool holdIsOffered) {
    if (session_.remoteHold_ && !holdIsOffered) {
        session_.remoteHold_ = false;
        session_.onunhold();
    } else if (!session_.remoteHold_ && holdIsOffered) {
        session_.remoteHold_ = true;
        session_.onhold(Originator::remote);
    }
}

}  // namespace ortane
