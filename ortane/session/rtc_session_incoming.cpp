// The called side of a call session: taking the INVITE, ringing, answering, repeating the 200
// until the ACK, and the dispatch of every request that reaches the session.
#include <charconv>
#include <cmath>
#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/message_text.h"
#include "ortane/base/random_tokens.h"
#include "ortane/event_manager/events.h"
#include "ortane/media/media_stream.h"
#include "ortane/message/incoming_message.h"
#include "ortane/session/in_dialog_features.h"
#include "ortane/session/offer_answer.h"
#include "ortane/session/peer_offers.h"
#include "ortane/session/remote_offer.h"
#include "ortane/session/rtc_session.h"
#include "ortane/session/rtc_session_internal.h"
#include "ortane/session/session_timer.h"
#include "ortane/ua/ua.h"

namespace ortane {

namespace {

using rtc_session_internal::hasPlainSdpContentType;

// The Expires header of an INVITE in milliseconds, or why it cannot be read as whole
// milliseconds.
Result<std::int64_t, std::string> expiresMilliseconds(std::string_view raw) {
    // std::from_chars skips no leading blanks, so they are trimmed first.
    const std::string_view text = trimLinearWhiteSpace(raw);
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be used up: "60;x" stops after 60 and is refused, and so is an empty
    // value.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::string("not a number");
    }
    const double milliseconds = seconds * 1000;
    // "1.5" gives 1500 and passes, while "0.0005" gives 0.5 and is refused. from_chars also reads
    // "inf" and "nan", which isfinite turns away before the cast to an integer.
    if (!std::isfinite(milliseconds) || milliseconds != std::floor(milliseconds) ||
        milliseconds < 0) {
        return std::string("not a whole number of milliseconds");
    }
    return static_cast<std::int64_t>(milliseconds);
}

ReplyOptions withReason(std::string reason) {
    ReplyOptions options;
    options.reason_phrase = std::move(reason);
    return options;
}

// For a request that arrives in a state that cannot take it; the 403 itself is given at each call.
ReplyOptions wrongStatus() {
    return withReason("Wrong Status");
}

}  // namespace

// Takes the INVITE from first check to ringing: body type, identity, early dialog, timers,
// announcement, then 180. The order matters, because the application can act on the call from
// newRTCSession() on, and by then the dialog, the state and both timers have to be in place.
void RTCSession::init_incoming(const std::shared_ptr<IncomingRequest>& invite,
                               InitCallback initCallback) {
    logger_.d("init_incoming()");
    // Checked before any member is set, so a refused INVITE leaves no half-built call. An empty
    // body passes, since the offer may be left to this side.
    if (!invite->body.empty() && !hasPlainSdpContentType(*invite)) {
        invite->reply(415);
        return;
    }
    state_ = RtcSessionState::inviteReceived;
    fromTag_ = invite->from_tag;
    // The session id joins Call-ID and From tag: "abc" and "x1" give "abcx1". A missing part
    // counts as empty.
    id_ = invite->call_id.value_or("") + fromTag_.value_or("");
    incomingInvite_ = invite;
    contact_ = ua_->contact().toString();

    std::optional<std::int64_t> expiresMs;
    if (auto raw = invite->getHeader("Expires")) {
        auto read = expiresMilliseconds(*raw);
        if (read.ok()) {
            expiresMs = read.value();
        } else {
            // A bad Expires does not cost the call: it is logged, expiresMs stays empty and no
            // expiry timer is started.
            logger_.e("Invalid Expires header value: " + *raw + ", error " + read.error());
        }
    }

    // Tagged before the INVITE goes to createDialog and before the later replies, so they all work
    // from a request that already has its tag.
    invite->to_tag = newTag(ua_->random());
    if (!createDialog(*invite, DialogRole::UAS, true)) {
        invite->reply(500, withReason("Missing Contact header field"));
        return;
    }
    // Without a body the roles turn round: our 200 carries the offer and the ACK brings the
    // answer. answerWithRemoteOffer() and receiveAck() both branch on this flag.
    lateSdp_ = invite->body.empty();
    state_ = RtcSessionState::waitingForAnswer;

    // The callback checks no state, so answer() has to stop this timer, or a call being answered
    // could still be refused with 408.
    userNoAnswerTimer_ = startTimer(ua_->configuration().no_answer_timeout, [this] {
        // The timer has fired, so its id is dropped before failed() runs and nothing later tries
        // to stop a spent timer.
        userNoAnswerTimer_ = kNoTimer;
        incomingInvite_->reply(408);
        failed(Originator::local, nullptr, 408, "No Answer", "No Answer");
    });
    if (expiresMs) {
        // "Expires: 30" arms this for 30000 ms. answer() does not stop it; the state test in the
        // callback makes it harmless once the call has left waitingForAnswer.
        expiresTimer_ = startTimer(*expiresMs, [this] {
            expiresTimer_ = kNoTimer;
            if (state_ == RtcSessionState::waitingForAnswer) {
                incomingInvite_->reply(487);
                failed(Originator::system, nullptr, 487, "Expires", "Timeout");
            }
        });
    }
    direction_ = Direction::incoming;
    remoteIdentity_ = invite->from.toOptional();
    // Runs ahead of newRTCSession(), so whoever passed the callback can set up the session before
    // it is announced.
    if (initCallback) {
        initCallback(*this);
    }
    newRTCSession();
    // The application may have declined the call while it was announced.
    if (isTerminated()) {
        return;
    }
    // 180 goes out only for a call that survived its announcement, and progress is reported after
    // the reply has been handed over.
    ReplyOptions ringing;
    ringing.extra_headers.push_back("Contact: " + contact_);
    invite->reply(180, std::move(ringing));
    progress(Originator::local, nullptr);
}

// Starts the answer and returns; the rest runs in callbacks: peer connection, local stream,
// tracks, descriptions, then the 200. The call can end between any two of these steps, so the
// callbacks look at the session's state again before they go on. Misuse is reported by exception,
// later failures through failAnswer() or a reply of their own.
void RTCSession::answer(const CallOptions& options) {
    logger_.d("answer()");
    if (direction() != Direction::incoming || !incomingInvite_) {
        throw NotSupportedError("\"answer\" not supported for outgoing RTCSession");
    }
    if (state_ != RtcSessionState::waitingForAnswer) {
        throw InvalidStateError("Invalid status: " + std::string(memberName(state_)));
    }
    sessionTimer_->applySessionTimersExpires(options.sessionTimersExpires);
    // Set before the asynchronous work begins, so a second answer() throws instead of starting
    // another connection. A CANCEL is still accepted in this state.
    state_ = RtcSessionState::answered;
    if (!createDialog(*incomingInvite_, DialogRole::UAS)) {
        incomingInvite_->reply(500, withReason("Error creating dialog"));
        return;
    }
    stopTimer(userNoAnswerTimer_);

    audioOnly_ = options.audioOnly;
    rtcAnswerConstraints_ = options.rtcAnswerConstraints;
    rtcOfferConstraints_ = options.rtcOfferConstraints;
    data = options.data;
    MediaConstraints constraints = options.mediaConstraints;
    // Audio-only wins over the caller's constraints: no video is captured, and video tracks of a
    // supplied stream are removed below.
    if (audioOnly_) {
        constraints.video.reset();
    }

    const OfferedMedia offered = readOffer(incomingInvite_->parseSDP());
    // A supplied stream is cut down to the constraints, not to the offer. The tracks are taken out
    // of the application's own stream object, so the application sees them go.
    if (options.mediaStream) {
        if (!constraints.audio) {
            for (const auto& track : options.mediaStream->audioTracks()) {
                options.mediaStream->removeTrack(track);
            }
        }
        if (!constraints.video) {
            for (const auto& track : options.mediaStream->videoTracks()) {
                options.mediaStream->removeTrack(track);
            }
        }
    } else if (!lateSdp_) {
        // Capture only what the offer has room for. Without an offer this side makes one, so
        // the caller's constraints stand.
        constraints.audio = constraints.audio && offered.has_audio;
        // With audio and video asked for and an offer of audio alone, video is reset here and only
        // audio is captured.
        if (!offered.has_video) {
            constraints.video.reset();
        }
    }

    // The callback owns a reference to the session and copies of the options, as the caller's
    // objects may be gone when it runs.
    createRTCConnection(options.pcConfig, [self = shared_from_this(), options,
                                           constraints](std::optional<MediaError> error) {
        // Must come before the error test: when the call ended meanwhile, createRTCConnection()
        // also passes an error, and that one must not lead to a second final reply.
        if (!self->uaAlive() || self->isTerminated()) {
            return;
        }
        if (error) {
            self->failAnswer("Can't create peer connection: " + error->message);
            return;
        }
        self->answerWithConnection(options, constraints);
    });
}

// Settles where the local stream comes from. One supplied by the application is used at once;
// otherwise the engine captures one and the answer goes on when it arrives.
void RTCSession::answerWithConnection(const CallOptions& options, MediaConstraints constraints) {
    std::vector<std::string> extraHeaders = options.extraHeaders;
    // Contact leads the list, ahead of the application's own headers.
    extraHeaders.insert(extraHeaders.begin(), "Contact: " + contact_);
    if (options.mediaStream) {
        emitLocalStream(options.mediaStream);
        answerWithStream(options, std::move(extraHeaders), options.mediaStream);
        return;
    }
    // Set on the capture path alone, which marks the stream as the session's own and not the
    // application's.
    localMediaStreamLocallyGenerated_ = true;
    captureMedia(constraints,
                 [self = shared_from_this(), options, extraHeaders = std::move(extraHeaders)](
                     MediaResult<std::shared_ptr<MediaStream>> captured) mutable {
                     if (!self->uaAlive()) {
                         return;
                     }
                     if (!captured.ok()) {
                         // A CANCEL may have ended the call during the capture. The INVITE then
                         // has its final reply, so the failure is only logged.
                         if (self->isTerminated()) {
                             self->logAsyncFailure("answer()", "Invalid status: terminated");
                             return;
                         }
                         // failMediaCapture() sends nothing itself, so the caller is answered here
                         // first, with the same status code.
                         self->incomingInvite_->reply(480);
                         self->failMediaCapture(480, captured.error().message);
                         self->logAsyncFailure("answer()", "Invalid status: getUserMedia() failed");
                         return;
                     }
                     if (self->isTerminated()) {
                         // Captured for a call that ended meanwhile: nobody else will release it.
                         self->disposeStream(captured.value());
                         self->logAsyncFailure("answer()", "Invalid status: terminated");
                         return;
                     }
                     self->emitLocalStream(captured.value());
                     self->answerWithStream(options, std::move(extraHeaders), captured.value());
                 });
}

void RTCSession::answerWithStream(const CallOptions& options, std::vector<std::string> extraHeaders,
                                  std::shared_ptr<MediaStream> stream) {
    // Stored before the tracks are attached, so mute and hold already find the stream while the
    // engine is still adding them.
    localMediaStream_ = stream;
    attachLocalStream(
        std::move(stream), options.pcConfig.sdpSemantics,
        [self = shared_from_this(), extraHeaders]() mutable {
            if (!self->isTerminated()) {
                self->answerWithRemoteOffer(std::move(extraHeaders));
            }
        },
        [self = shared_from_this()](const std::string& error) { self->failAnswer(error); });
}

// Fixes the order of the two descriptions. With an offer from the caller, that offer is applied
// first and our answer is made from it. With a late offer there is nothing to apply, so our own
// offer is created straight away.
void RTCSession::answerWithRemoteOffer(std::vector<std::string> extraHeaders) {
    auto makeLocalDescription = [self = shared_from_this(),
                                 extraHeaders = std::move(extraHeaders)]() mutable {
        self->connecting();
        // Type and constraints change together: a late offer uses the offer constraints, otherwise
        // the answer constraints hold.
        const SdpType type = self->lateSdp_ ? SdpType::offer : SdpType::answer;
        self->offerAnswer_->createLocalDescription(
            type, self->lateSdp_ ? self->rtcOfferConstraints_ : self->rtcAnswerConstraints_,
            [self, extraHeaders = std::move(extraHeaders)](
                MediaResult<SessionDescription> description) mutable {
                // Creating the description takes time too, so a call that ended meanwhile must not
                // be answered with 200.
                if (!self->uaAlive() || self->isTerminated()) {
                    return;
                }
                if (!description.ok()) {
                    self->failAnswer("_createLocalDescription() failed: " +
                                     description.error().message);
                    return;
                }
                self->sendAnswer200(std::move(extraHeaders), description.value().sdp);
            });
    };
    if (lateSdp_) {
        makeLocalDescription();
        return;
    }
    emit(EventSdp{});
    const std::string offer = sdpOfferToWebRTC(incomingInvite_->body).value_or("");
    offerAnswer_->setRemoteDescription(
        SdpType::offer, offer,
        [self = shared_from_this(), makeLocalDescription = std::move(makeLocalDescription)](
            std::optional<MediaError> error) mutable {
            // Tested before the error, so an ended call gets no 488 on top of the final reply it
            // already had.
            if (self->isTerminated()) {
                return;
            }
            if (error) {
                // 488 and not the 500 of failAnswer(), because here it is the caller's offer that
                // could not be applied. The call is reported failed before the event about the
                // description goes out.
                self->incomingInvite_->reply(488);
                self->failed(Originator::system, nullptr, 488, "WebRTC Error",
                             "SetRemoteDescription(offer) failed");
                self->logger_.e(R"(emit "peerconnection:setremotedescriptionfailed" [error:)" +
                                error->message + "]");
                self->emit(EventSetRemoteDescriptionFailed{});
                self->logAsyncFailure("answer()", "peerconnection.setRemoteDescription() failed");
                return;
            }
            makeLocalDescription();
        });
}

// Sends the 200 with our description and moves the call to waiting for its ACK. The state changes
// only when the reply reports success, so neither the repeats nor the ACK deadline run for a 200
// that never left.
void RTCSession::sendAnswer200(std::vector<std::string> extraHeaders, const std::string& sdp) {
    // Works on the header list in place, so it has to run before the list is moved into the reply.
    sessionTimer_->handleSessionTimersInIncomingRequest(*incomingInvite_, extraHeaders);
    // The reply's callbacks hold the session weakly, so a reply still under way does not keep a
    // finished session in memory.
    std::weak_ptr<RTCSession> weak = weak_from_this();
    ReplyOptions reply;
    reply.extra_headers = std::move(extraHeaders);
    reply.body = sdp;
    reply.on_success = [weak, sdp] {
        auto self = weak.lock();
        if (!self || self->isTerminated()) {
            return;
        }
        // Set before the two timers start, since both callbacks do nothing in any other state.
        self->state_ = RtcSessionState::waitingForAck;
        self->setInvite2xxTimer(self->incomingInvite_, sdp);
        self->setACKTimer();
        self->accepted(nullptr);
    };
    // If the 200 could not be delivered there is no one to reply to, so the call is only reported
    // as failed.
    reply.on_failure = [weak] {
        if (auto self = weak.lock()) {
            self->failed(Originator::system, nullptr, 500, "Connection Error", "Transport Error");
        }
    };
    try {
        incomingInvite_->reply(200, std::move(reply));
    } catch (const std::exception& error) {
        if (!isTerminated()) {
            logger_.e(std::string("Failed to answer(): ") + error.what());
        }
    }
}

void RTCSession::failAnswer(std::string_view error) {
    // The answer cannot be completed: the caller hears 500 and the application learns that the
    // call is over, rather than finding it answered for ever.
    logAsyncFailure("answer()", error);
    if (isTerminated()) {
        return;
    }
    // Reached only while the call is alive, so the INVITE gets one final reply from here.
    incomingInvite_->reply(500);
    failed(Originator::local, nullptr, 500, "WebRTC Error", "Can't create local SDP");
}

// Repeats the 200 until the ACK arrives, doubling the wait each time up to
// kInvite2xxMaxIntervalMs. An interval of 500 would be followed by 1000 and then 2000, as long as
// the cap allows it. Each round arms a new one-shot timer.
void RTCSession::setInvite2xxTimer(const std::shared_ptr<IncomingRequest>& invite, std::string sdp,
                                   std::int64_t intervalMs) {
    invite2xxTimer_ = startTimer(intervalMs, [this, invite, sdp, intervalMs] {
        invite2xxTimer_ = kNoTimer;
        // Leaving waitingForAck ends the chain, because the timer is not armed again.
        if (state_ != RtcSessionState::waitingForAck) {
            return;
        }
        ReplyOptions again;
        again.extra_headers.push_back("Contact: " + contact_);
        again.body = sdp;
        invite->reply(200, std::move(again));
        setInvite2xxTimer(invite, sdp, std::min(intervalMs * 2, kInvite2xxMaxIntervalMs));
    });
}

// Limits how long the repeats go on. When the ACK stays away, the call is closed from this side
// and reported as ended by the remote party with cause 408.
void RTCSession::setACKTimer() {
    ackTimer_ = startTimer(kAckTimeoutMs, [this] {
        ackTimer_ = kNoTimer;
        if (state_ != RtcSessionState::waitingForAck) {
            return;
        }
        logger_.d("no ACK received, terminating the session");
        stopTimer(invite2xxTimer_);
        // A BYE and not an error reply: the INVITE has already been answered with 200, so the call
        // can only be hung up.
        sendRequest(SipMethod::BYE);
        ended(Originator::remote, nullptr,
              ErrorCause{408, "No ACK", "no ACK received, terminating the session"});
    });
}

// --- requests inside the session

void RTCSession::receiveInSession(const std::shared_ptr<IncomingRequest>& request) {
    logger_.d("receiveRequest()");
    // Read once for the whole dispatch; the one case that changes the state before returning,
    // CANCEL, does not use it.
    const bool established = state_ == RtcSessionState::confirmed;
    // A request without a known method counts as GET, which no case handles, so it ends in the 501
    // of the default branch.
    switch (request->method.value_or(SipMethod::GET)) {
        case SipMethod::CANCEL:
            // A CANCEL counts only until the 200 is out. In waitingForAck or later it has no
            // effect, and the caller has to send a BYE.
            if (state_ == RtcSessionState::waitingForAnswer ||
                state_ == RtcSessionState::answered) {
                state_ = RtcSessionState::canceled;
                // This 487 answers the INVITE, not the CANCEL.
                incomingInvite_->reply(487);
                failed(Originator::remote, request, 487, "Canceled", request->reason_phrase);
            }
            return;
        case SipMethod::ACK:
            // Each repeated 200 can draw another ACK. Only the first finds this state; later ones
            // are dropped, and an ACK is never replied to.
            if (state_ == RtcSessionState::waitingForAck) {
                receiveAck(request);
            }
            return;
        case SipMethod::BYE:
            // RFC 3261 section 15.1.2: a BYE may come before the ACK of our 2xx.
            if (established || state_ == RtcSessionState::waitingForAck) {
                receiveBye(request);
            } else {
                request->reply(403, wrongStatus());
            }
            return;
        case SipMethod::INVITE:
            // A second INVITE is taken only in a confirmed call, so no new offer can cross the
            // first exchange.
            if (!established) {
                request->reply(403, wrongStatus());
            } else if (request->hasHeader("Replaces")) {
                // Replacing a dialog of this call is a transfer, which this session does not
                // take part in.
                request->reply(501);
            } else {
                peerOffers_->receiveReinvite(request);
            }
            return;
        case SipMethod::INFO:
            // INFO changes no media, so unlike UPDATE it is let in before the call is confirmed,
            // from ringing onwards.
            if (established || state_ == RtcSessionState::provisionalResponse ||
                state_ == RtcSessionState::waitingForAnswer ||
                state_ == RtcSessionState::answered || state_ == RtcSessionState::waitingForAck) {
                receiveInfo(request);
            } else {
                request->reply(403, wrongStatus());
            }
            return;
        case SipMethod::UPDATE:
            if (established) {
                peerOffers_->receiveUpdate(request);
            } else {
                request->reply(403, wrongStatus());
            }
            return;
        case SipMethod::REFER:
        case SipMethod::NOTIFY:
            if (!established) {
                request->reply(403, wrongStatus());
            } else if (request->method == SipMethod::REFER) {
                features_->receiveRefer(request);
            } else {
                features_->receiveNotify(request);
            }
            return;
        default:
            request->reply(501);
            return;
    }
}

// Confirms the call. Both timers stop first, whatever the ACK contains. If the caller made the
// offer, that is all; with a late offer the ACK must carry the answer, and confirmation waits
// until it has been applied.
void RTCSession::receiveAck(const std::shared_ptr<IncomingRequest>& request) {
    state_ = RtcSessionState::confirmed;
    stopTimer(ackTimer_);
    stopTimer(invite2xxTimer_);
    if (!lateSdp_) {
        // Keeps the application from hearing of the confirmation twice.
        if (!isConfirmed_) {
            confirmed();
        }
        return;
    }
    // An ACK cannot be refused with a reply, so a missing answer ends the call, with 400 as its
    // status code.
    if (request->body.empty()) {
        terminate({"Missing SDP", {}, std::nullopt, 400, std::nullopt});
        return;
    }
    emit(EventSdp{});
    offerAnswer_->setRemoteDescription(
        SdpType::answer, request->body,
        [self = shared_from_this()](std::optional<MediaError> error) {
            if (self->isTerminated()) {
                return;
            }
            if (error) {
                // Ended one turn later: the call is still reported confirmed first.
                self->terminate({"Bad Media Description", {}, std::nullopt, 488, std::nullopt});
                self->logger_.e(R"(emit "peerconnection:setremotedescriptionfailed" [error:)" +
                                error->message + "]");
                self->emit(EventSetRemoteDescriptionFailed{});
            }
            if (!self->isConfirmed_) {
                self->confirmed();
            }
        });
}

// May come while the 200 is still being repeated, so both timers are stopped before the BYE is
// answered.
void RTCSession::receiveBye(const std::shared_ptr<IncomingRequest>& request) {
    stopTimer(invite2xxTimer_);
    stopTimer(ackTimer_);
    request->reply(200);
    // The peer has its 200 by now; the report that the call ended waits for afterCallStat().
    afterCallStat([this, request] {
        ended(Originator::remote, request, ErrorCause{200, "Terminated", "BYE Received"});
    });
}

void RTCSession::receiveInfo(const std::shared_ptr<IncomingRequest>& request) {
    features_->receiveInfo(request);
}

}  // namespace ortane
