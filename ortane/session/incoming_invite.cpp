// The called side of a call session: taking the INVITE, ringing, answering, and repeating the
// 200 until the ACK.
#include "ortane/session/incoming_invite.h"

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
#include "ortane/session/rtc_session_internal.h"
#include "ortane/session/session_timer.h"
#include "ortane/ua/ua.h"

namespace ortane {

namespace {

using rtc_session_internal::hasSdpContentType;
using rtc_session_internal::refuseUnsupportedBody;

// The Expires header of an INVITE in milliseconds, or why it cannot be read as whole
// milliseconds.
Result<std::int64_t, std::string> expiresMilliseconds(std::string_view raw) {
    // Surrounding white space is dropped first, because the parse below has to consume the whole
    // text: "60" passes, while "60 s" stops at the space and is refused.
    const std::string_view text = trimLinearWhiteSpace(raw);
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::string("not a number");
    }
    const double milliseconds = seconds * 1000;
    // "1.5" gives 1500 and passes; "0.0005" gives 0.5 and is refused. from_chars also reads "inf"
    // and "nan" as numbers, which the finite test rejects.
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

}  // namespace

RTCSession::IncomingInvite::IncomingInvite(RTCSession& session) : session_(session) {}

void RTCSession::IncomingInvite::stop() {
    // Pointers let the loop hand the member ids themselves to stopTimer, not copies of them.
    for (TimerId* timer : {&ackTimer_, &invite2xxTimer_, &expiresTimer_, &userNoAnswerTimer_}) {
        session_.stopTimer(*timer);
    }
}

// Ends both the repeating of the 200 and the wait that would give up on the ACK. The session state
// is left to the caller.
void RTCSession::IncomingInvite::stopAckWait() {
    session_.stopTimer(invite2xxTimer_);
    session_.stopTimer(ackTimer_);
}

// Takes an INVITE from the check of its body to the 180. The refusals on the way reply and return
// before a timer runs or the session is announced, so the application never hears of those calls.
// An INVITE without a body passes both checks, since the offer may be left to this side.
void RTCSession::IncomingInvite::init_incoming(const std::shared_ptr<IncomingRequest>& invite,
                                               InitCallback initCallback) {
    session_.logger_.d("init_incoming()");
    if (!invite->body.empty() && !hasSdpContentType(*invite)) {
        refuseUnsupportedBody(*invite);
        return;
    }
    // A body labelled SDP that holds no usable offer is refused before anyone is alerted.
    if (!invite->body.empty() && !isAnswerableOffer(invite->body, invite->parseSDP())) {
        invite->reply(488);
        return;
    }
    session_.state_ = RtcSessionState::inviteReceived;
    session_.fromTag_ = invite->from_tag;
    // Call-ID and From tag joined without a separator: "abc" and "42" give "abc42". A missing part
    // counts as empty.
    session_.id_ = invite->call_id.value_or("") + session_.fromTag_.value_or("");
    session_.incomingInvite_ = invite;
    session_.contact_ = session_.ua_->contact().toString();

    std::optional<std::int64_t> expiresMs;
    if (auto raw = invite->getHeader("Expires")) {
        auto read = expiresMilliseconds(*raw);
        // An unreadable Expires is logged and otherwise ignored: the call rings on with only the
        // no-answer limit.
        if (read.ok()) {
            expiresMs = read.value();
        } else {
            session_.logger_.e("Invalid Expires header value: " + *raw + ", error " + read.error());
        }
    }

    // The To tag identifies this side of the dialog, so it has to be on the request before the
    // dialog is created from it and before the 180 and the 200 go out.
    invite->to_tag = newTag(session_.ua_->random());
    if (!session_.createDialog(*invite, DialogRole::UAS, true)) {
        invite->reply(500, withReason("Missing Contact header field"));
        return;
    }
    // No body means a late offer: the 200 then carries this side's offer and the ACK the caller's
    // answer. answer(), answerWithRemoteOffer and receiveAck all branch on this flag.
    session_.lateSdp_ = invite->body.empty();
    session_.state_ = RtcSessionState::waitingForAnswer;

    // The callback does not look at the state, so answer() has to stop this timer; left running,
    // it would refuse a call that is already being answered.
    userNoAnswerTimer_ =
        session_.startTimer(session_.ua_->configuration().no_answer_timeout, [this] {
            userNoAnswerTimer_ = kNoTimer;
            session_.incomingInvite_->reply(408);
            session_.failed(Originator::local, nullptr, 408, "No Answer", "No Answer");
        });
    if (expiresMs) {
        // Set only for a readable Expires; a value of 30 gives 30000 ms. answer() does not stop
        // this timer, so the callback checks for itself that the call is still unanswered.
        expiresTimer_ = session_.startTimer(*expiresMs, [this] {
            expiresTimer_ = kNoTimer;
            if (session_.state_ == RtcSessionState::waitingForAnswer) {
                session_.incomingInvite_->reply(487);
                session_.failed(Originator::system, nullptr, 487, "Expires", "Timeout");
            }
        });
    }
    session_.direction_ = Direction::incoming;
    session_.remoteIdentity_ = invite->from.toOptional();
    // Runs once the dialog, direction and remote identity are set and before the announcement, so
    // whatever it sets up on the session is in place when the application first sees the call.
    if (initCallback) {
        initCallback(session_);
    }
    session_.newRTCSession();
    // The application may have declined the call while it was announced.
    if (session_.isTerminated()) {
        return;
    }
    ReplyOptions ringing;
    ringing.extra_headers.push_back("Contact: " + session_.contact_);
    invite->reply(180, std::move(ringing));
    session_.progress(Originator::local, nullptr);
}

// Starts the chain that ends in the 200: the peer connection, then the local stream (given or
// captured), the caller's offer, the local description and the reply. The steps finish
// asynchronously and check on the way that the call has not ended meanwhile. Misuse throws here; a
// failure later in the chain is replied to, logged and reported as a failed call.
void RTCSession::IncomingInvite::answer(const CallOptions& options) {
    session_.logger_.d("answer()");
    if (session_.direction() != Direction::incoming || !session_.incomingInvite_) {
        throw NotSupportedError("\"answer\" not supported for outgoing RTCSession");
    }
    if (session_.state_ != RtcSessionState::waitingForAnswer) {
        throw InvalidStateError("Invalid status: " + std::string(memberName(session_.state_)));
    }
    session_.sessionTimer_->applySessionTimersExpires(options.sessionTimersExpires);
    // Set before the asynchronous work begins, so a second answer() throws, and an Expires timer
    // that fires from now on does nothing.
    session_.state_ = RtcSessionState::answered;
    if (!session_.createDialog(*session_.incomingInvite_, DialogRole::UAS)) {
        session_.incomingInvite_->reply(500, withReason("Error creating dialog"));
        return;
    }
    session_.stopTimer(userNoAnswerTimer_);

    session_.audioOnly_ = options.audioOnly;
    session_.rtcAnswerConstraints_ = options.rtcAnswerConstraints;
    session_.rtcOfferConstraints_ = options.rtcOfferConstraints;
    session_.data = options.data;
    // A copy, because it is narrowed below. Audio-only drops video even when the caller's
    // constraints ask for it.
    MediaConstraints constraints = options.mediaConstraints;
    if (session_.audioOnly_) {
        constraints.video.reset();
    }

    const sdp::Description& offer = session_.incomingInvite_->parseSDP();
    if (!session_.lateSdp_ && !isAnswerableOffer(session_.incomingInvite_->body, offer)) {
        // Not the microphone's fault: the offer itself cannot be answered.
        session_.incomingInvite_->reply(488);
        session_.failed(Originator::system, nullptr, 488, "Bad Media Description",
                        "Not Acceptable Here");
        session_.logAsyncFailure("answer()", "the offer is malformed or offers no usable media");
        return;
    }
    const OfferedMedia offered = readOffer(offer);
    // Tracks the constraints do not ask for are removed from the application's own stream object,
    // not from a copy. On an audio-only call this takes out its video tracks.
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
    } else if (!session_.lateSdp_) {
        // Capture only what the offer has room for. Without an offer this side makes one, so
        // the caller's constraints stand.
        constraints.audio = constraints.audio && offered.has_audio;
        if (!offered.has_video) {
            constraints.video.reset();
        }
    }

    // The callback owns copies of the options and constraints, since the caller's reference may be
    // gone when it runs, and its shared pointer keeps the session alive until then.
    session_.createRTCConnection(
        options.pcConfig, [this, self = session_.shared_from_this(), options,
                           constraints](std::optional<MediaError> error) {
            if (!self->uaAlive() || self->isTerminated()) {
                return;
            }
            if (error) {
                failAnswer("Can't create peer connection: " + error->message);
                return;
            }
            answerWithConnection(options, constraints);
        });
}

void RTCSession::IncomingInvite::answerWithConnection(const CallOptions& options,
                                                      MediaConstraints constraints) {
    std::vector<std::string> extraHeaders = options.extraHeaders;
    extraHeaders.insert(extraHeaders.begin(), "Contact: " + session_.contact_);
    // A stream handed in by the application goes straight on; without one, the capture below
    // provides it and the session is marked as having made its own stream.
    if (options.mediaStream) {
        session_.emitLocalStream(options.mediaStream);
        answerWithStream(options, std::move(extraHeaders), options.mediaStream);
        return;
    }
    session_.localMediaStreamLocallyGenerated_ = true;
    session_.captureMedia(
        constraints,
        [this, self = session_.shared_from_this(), options, extraHeaders = std::move(extraHeaders)](
            MediaResult<std::shared_ptr<MediaStream>> captured) mutable {
            if (!self->uaAlive()) {
                return;
            }
            // When the call has already ended, the failed capture is only logged. Otherwise the
            // caller gets 480 and the application hears of the media failure.
            if (!captured.ok()) {
                if (self->isTerminated()) {
                    self->logAsyncFailure("answer()", "Invalid status: terminated");
                    return;
                }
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
            answerWithStream(options, std::move(extraHeaders), captured.value());
        });
}

void RTCSession::IncomingInvite::answerWithStream(const CallOptions& options,
                                                  std::vector<std::string> extraHeaders,
                                                  std::shared_ptr<MediaStream> stream) {
    // Stored before attaching, so the session already knows its stream if attaching fails and the
    // call is ended.
    session_.localMediaStream_ = stream;
    session_.attachLocalStream(
        std::move(stream), options.pcConfig.sdpSemantics,
        [this, self = session_.shared_from_this(), extraHeaders]() mutable {
            // An ended call stops the chain silently here. The error callback below needs no such
            // test, because failAnswer makes it.
            if (!self->isTerminated()) {
                answerWithRemoteOffer(std::move(extraHeaders));
            }
        },
        [this, self = session_.shared_from_this()](const std::string& error) {
            failAnswer(error);
        });
}

void RTCSession::IncomingInvite::answerWithRemoteOffer(std::vector<std::string> extraHeaders) {
    // Kept as a continuation because its moment differs: at once for a late offer, otherwise only
    // after the caller's offer is applied, since an answer cannot be made before that.
    auto makeLocalDescription = [this, self = session_.shared_from_this(),
                                 extraHeaders = std::move(extraHeaders)]() mutable {
        self->connecting();
        // With a late offer this side makes the offer, under the offer constraints; otherwise it
        // answers under the answer constraints.
        const SdpType type = self->lateSdp_ ? SdpType::offer : SdpType::answer;
        self->offerAnswer_->createLocalDescription(
            type, self->lateSdp_ ? self->rtcOfferConstraints_ : self->rtcAnswerConstraints_,
            [this, self, extraHeaders = std::move(extraHeaders)](
                MediaResult<SessionDescription> description) mutable {
                if (!self->uaAlive() || self->isTerminated()) {
                    return;
                }
                if (!description.ok()) {
                    failAnswer("_createLocalDescription() failed: " + description.error().message);
                    return;
                }
                sendAnswer200(std::move(extraHeaders), description.value().sdp);
            });
    };
    if (session_.lateSdp_) {
        makeLocalDescription();
        return;
    }
    session_.emit(EventSdp{});
    const std::string offer = sdpOfferToWebRTC(session_.incomingInvite_->body).value_or("");
    session_.offerAnswer_->setRemoteDescription(
        SdpType::offer, offer,
        [this, self = session_.shared_from_this(),
         makeLocalDescription =
             std::move(makeLocalDescription)](std::optional<MediaError> error) mutable {
            if (self->isTerminated()) {
                return;
            }
            if (error) {
                // Replied to here and not through failAnswer, which would send 500: an offer the
                // peer connection refuses is a 488 to the caller.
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

void RTCSession::IncomingInvite::sendAnswer200(std::vector<std::string> extraHeaders,
                                               const std::string& sdp) {
    // Takes the header list by name, so it has to run before the list is moved into the reply
    // below.
    session_.sessionTimer_->handleSessionTimersInIncomingRequest(*session_.incomingInvite_,
                                                                 extraHeaders);
    // The reply handlers hold the session weakly, so a reply whose outcome is still open does not
    // keep an ended session alive.
    std::weak_ptr<RTCSession> weak = session_.weak_from_this();
    ReplyOptions reply;
    reply.extra_headers = std::move(extraHeaders);
    reply.body = sdp;
    reply.on_success = [this, weak, sdp] {
        auto self = weak.lock();
        if (!self || self->isTerminated()) {
            return;
        }
        // The state moves on only when the 200 has gone out. Both timers act in this state alone,
        // so it is set before they are started.
        self->state_ = RtcSessionState::waitingForAck;
        setInvite2xxTimer(self->incomingInvite_, sdp);
        setACKTimer();
        self->accepted(nullptr);
    };
    reply.on_failure = [weak] {
        if (auto self = weak.lock()) {
            self->failed(Originator::system, nullptr, 500, "Connection Error", "Transport Error");
        }
    };
    try {
        session_.incomingInvite_->reply(200, std::move(reply));
    } catch (const std::exception& error) {
        // If the call ended while the reply was being sent, there is nothing left to report and
        // the exception is dropped.
        if (!session_.isTerminated()) {
            session_.logger_.e(std::string("Failed to answer(): ") + error.what());
        }
    }
}

void RTCSession::IncomingInvite::failAnswer(std::string_view error) {
    // The answer cannot be completed: the caller hears 500 and the application learns that the
    // call is over, rather than finding it answered for ever.
    session_.logAsyncFailure("answer()", error);
    // The error is logged in any case, but an ended call gets neither a second reply nor a second
    // failure event. Callers can therefore come here without testing the state.
    if (session_.isTerminated()) {
        return;
    }
    session_.incomingInvite_->reply(500);
    session_.failed(Originator::local, nullptr, 500, "WebRTC Error", "Can't create local SDP");
}

// Repeats the 200 until the ACK comes. In SIP this falls to the answering side itself, because a
// 2xx ends the INVITE transaction that would otherwise resend it. Each repeat starts the next
// timer with twice the interval up to the cap: 500 ms would be followed by 1000, then 2000.
void RTCSession::IncomingInvite::setInvite2xxTimer(const std::shared_ptr<IncomingRequest>& invite,
                                                   std::string sdp, std::int64_t intervalMs) {
    invite2xxTimer_ = session_.startTimer(intervalMs, [this, invite, sdp, intervalMs] {
        invite2xxTimer_ = kNoTimer;
        // Any other state means the ACK came or the call ended, and returning without a new timer
        // ends the chain.
        if (session_.state_ != RtcSessionState::waitingForAck) {
            return;
        }
        ReplyOptions again;
        again.extra_headers.push_back("Contact: " + session_.contact_);
        // The same description as in the first 200, so a caller that missed that one gets an
        // identical answer or offer.
        again.body = sdp;
        invite->reply(200, std::move(again));
        setInvite2xxTimer(invite, sdp, std::min(intervalMs * 2, kInvite2xxMaxIntervalMs));
    });
}

// Gives up on a caller that never acknowledges. The 200 has already accepted the call, so it can
// no longer be refused with an error reply and is closed with a BYE. The repeats are stopped first
// so that no further 200 follows it.
void RTCSession::IncomingInvite::setACKTimer() {
    ackTimer_ = session_.startTimer(kAckTimeoutMs, [this] {
        ackTimer_ = kNoTimer;
        if (session_.state_ != RtcSessionState::waitingForAck) {
            return;
        }
        session_.logger_.d("no ACK received, terminating the session");
        session_.stopTimer(invite2xxTimer_);
        session_.sendRequest(SipMethod::BYE);
        session_.ended(Originator::remote, nullptr,
                       ErrorCause{408, "No ACK", "no ACK received, terminating the session"});
    });
}

// Ends the wait for the ACK. If the INVITE carried the offer, the negotiation is complete and the
// call is confirmed at once. With a late offer the ACK has to bring the answer, and confirmation
// waits until that answer has been applied.
void RTCSession::IncomingInvite::receiveAck(const std::shared_ptr<IncomingRequest>& request) {
    session_.state_ = RtcSessionState::confirmed;
    session_.stopTimer(ackTimer_);
    session_.stopTimer(invite2xxTimer_);
    if (!session_.lateSdp_) {
        // Keeps a repeated ACK from reporting the confirmation twice.
        if (!session_.isConfirmed_) {
            session_.confirmed();
        }
        return;
    }
    // This side's offer in the 200 got no answer, so no media can be agreed: the call is ended
    // without being reported confirmed.
    if (request->body.empty()) {
        session_.terminate({"Missing SDP", {}, std::nullopt, 400, std::nullopt});
        return;
    }
    session_.emit(EventSdp{});
    session_.offerAnswer_->setRemoteDescription(
        SdpType::answer, request->body,
        [self = session_.shared_from_this()](std::optional<MediaError> error) {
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
            // Tested again when the description is done, since another ACK may have confirmed the
            // call while this one was being applied.
            if (!self->isConfirmed_) {
                self->confirmed();
            }
        });
}

}  // namespace ortane
