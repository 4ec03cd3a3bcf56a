// The local descriptions of a call session with their gathered candidates, the remote ones, and
// the audio-only media policy applied to every local description.
#include "ortane/session/offer_answer.h"

#include <algorithm>
#include <utility>

#include "ortane/base/logger.h"
#include "ortane/event_manager/events.h"
#include "ortane/media/peer_connection.h"
#include "ortane/session/audio_only_sdp.h"
#include "ortane/session/default_candidate.h"
#include "ortane/session/ice_watchdog.h"
#include "ortane/session/remote_sdp.h"
#include "ortane/session/rtc_session_internal.h"
#include "ortane/ua/ua.h"

namespace ortane {

using rtc_session_internal::boolText;

RTCSession::OfferAnswer::OfferAnswer(RTCSession& session) : session_(session) {}

RTCSession::OfferAnswer::~OfferAnswer() = default;

// One local description being made: delivered once the engine has set it and gathering has
// completed (or the first candidate is ice_gathering_timeout old), or failed, exactly once.
struct RTCSession::OfferAnswer::PendingDescription {
    explicit PendingDescription(DescriptionDone done) : done(std::move(done)) {}

    // Moved out by settleDescription just before it runs, which is why it can run only once.
    DescriptionDone done;
    // Engine callbacks and timers may still arrive after the outcome is known; they check this and
    // do nothing.
    bool settled = false;
    // localSet and gathered can become true in either order. descriptionReady delivers on the call
    // that finds both true.
    bool localSet = false;
    bool gathered = false;
    TimerId candidateTimer = 0;
};

// The steps run as a chain: the engine creates the description, applyMediaPolicy edits it,
// setLocalDescriptionFor sets it and watches the gathering, descriptionReady completes it and
// settleDescription runs `done`. An error in the create, policy or set step goes straight to
// settleDescription.
void RTCSession::OfferAnswer::createLocalDescription(SdpType type,
                                                     std::optional<OfferAnswerOptions> constraints,
                                                     DescriptionDone done) {
    session_.logger_.d("createLocalDescription()");
    if (!iceGatheringState_) {
        iceGatheringState_ = IceGatheringState::newState;
    }
    // Listed before the first check that can fail, so that failPendingDescriptions can reach the
    // description at every later stage and settleDescription is the one place that takes it off
    // the list.
    auto pending = std::make_shared<PendingDescription>(std::move(done));
    pendingDescriptions_.push_back(pending);
    // Without a connection `done` runs before this method returns, so callers must be ready for a
    // synchronous answer. rtcReady_ is left as it was, as nothing was started.
    if (!session_.connection_) {
        settleDescription(pending, MediaError{"no peer connection"});
        return;
    }
    // Stays false until the description is delivered or one of the steps reports an error.
    rtcReady_ = false;
    // The callback owns a reference to the session, which keeps `this` usable while the engine
    // works.
    auto onCreated = [this, self = session_.shared_from_this(), pending,
                      type](MediaResult<SessionDescription> created) {
        // The description may have been failed while the engine was still creating it; the late
        // result is then dropped.
        if (!self->uaAlive() || pending->settled) {
            return;
        }
        if (!created.ok()) {
            const bool offer = type == SdpType::offer;
            self->logger_.e(std::string(offer ? R"(emit "peerconnection:createofferfailed")"
                                              : R"(emit "peerconnection:createanswerfailed")") +
                            " [error:" + created.error().message + "]");
            if (offer) {
                self->emit(EventCreateOfferFailed{});
            } else {
                self->emit(EventCreateAnswerFialed{});
            }
            // Ready again: a later hold, resume or restart may still make its offer.
            rtcReady_ = true;
            settleDescription(pending, created.error());
            return;
        }
        auto policed = applyMediaPolicy(std::move(created.value()));
        if (!policed.ok()) {
            rtcReady_ = true;
            settleDescription(pending, policed.error());
            return;
        }
        setLocalDescriptionFor(pending, std::move(policed.value()));
    };
    const OfferAnswerOptions options = constraints.value_or(OfferAnswerOptions{});
    if (type == SdpType::offer) {
        session_.connection_->createOffer(options, std::move(onCreated));
    } else {
        session_.connection_->createAnswer(options, std::move(onCreated));
    }
}

void RTCSession::OfferAnswer::setLocalDescriptionFor(
    const std::shared_ptr<PendingDescription>& pending, SessionDescription description) {
    // The two handlers stay stored on the connection until they are replaced or removed, so they
    // hold the session weakly. A strong reference would keep it alive for as long.
    std::weak_ptr<RTCSession> weak = session_.weak_from_this();
    ++descriptionHandlers_;
    // These replace the handlers of any earlier description.
    session_.connection_->setIceGatheringStateHandler(
        [this, weak, pending](IceGatheringState state) {
            auto self = weak.lock();
            if (!self || !self->uaAlive() || pending->gathered) {
                return;
            }
            // Recorded even when not complete: the setLocalDescription callback below reads it to
            // decide whether it still has to wait.
            iceGatheringState_ = state;
            if (state == IceGatheringState::complete) {
                descriptionReady(pending);
            }
        });
    session_.connection_->setIceCandidateHandler(
        [this, weak, pending](const std::optional<IceCandidate>& candidate) {
            auto self = weak.lock();
            // An empty candidate carries no address and is skipped; completion is taken from the
            // gathering state instead.
            if (!self || !self->uaAlive() || !candidate || pending->gathered) {
                return;
            }
            self->emit(EventIceCandidate{});
            // Only the first candidate starts the timer, and later ones do not extend it. With a
            // timeout of 500 ms and candidates at 40 ms and 300 ms, the description is released at
            // 540 ms unless gathering completes sooner.
            if (pending->candidateTimer == kNoTimer && !pending->settled && !pending->gathered) {
                pending->candidateTimer = self->startTimer(
                    self->ua_->configuration().ice_gathering_timeout, [this, weak, pending] {
                        // The timer has fired, so its id is cleared before descriptionReady passes
                        // it to stopTimer.
                        pending->candidateTimer = kNoTimer;
                        if (auto session = weak.lock()) {
                            descriptionReady(pending);
                        }
                    });
            }
        });
    // Called after both handlers are in place, because setting the description is what starts
    // gathering and early candidates would otherwise be missed.
    session_.connection_->setLocalDescription(
        description,
        [this, self = session_.shared_from_this(), pending](std::optional<MediaError> error) {
            if (!self->uaAlive() || pending->settled) {
                return;
            }
            if (error) {
                rtcReady_ = true;
                self->logger_.e(R"(emit "peerconnection:setlocaldescriptionfailed" [error:)" +
                                error->message + "]");
                self->emit(EventSetLocalDescriptionFailed{});
                settleDescription(pending, *error);
                return;
            }
            pending->localSet = true;
            // iceGatheringState_ may still be complete from an earlier description. A
            // renegotiation that gathers nothing new brings no state change, so it is delivered
            // from here.
            if (pending->gathered || iceGatheringState_ == IceGatheringState::complete) {
                descriptionReady(pending);
            }
        });
}

// May run twice for one description. If gathering ends first, the first call marks it gathered and
// returns; the second, from the setLocalDescription callback, skips that block and delivers. The
// pointer is taken by value so the record outlives the handler or timer that passed it in.
void RTCSession::OfferAnswer::descriptionReady(std::shared_ptr<PendingDescription> pending) {
    if (pending->settled || session_.isTerminated()) {
        return;
    }
    if (!pending->gathered) {
        pending->gathered = true;
        session_.stopTimer(pending->candidateTimer);
        removeDescriptionHandlers();
        // Also set when the timer cut gathering short: from here on the description counts as
        // gathered, and its handlers ignore later candidates.
        iceGatheringState_ = IceGatheringState::complete;
    }
    if (!pending->localSet) {
        // Delivered as soon as the engine has set the description.
        return;
    }
    rtcReady_ = true;
    // Read back from the engine instead of using the text that was set, since the engine's copy
    // includes the candidates gathered since then.
    std::optional<SessionDescription> local = session_.connection_->localDescription();
    if (!local) {
        settleDescription(pending, MediaError{"the engine holds no local description"});
        return;
    }
    // Every description we send lists the candidates and names the default one, for peers
    // without trickle ICE.
    local->sdp = withDefaultCandidates(withCandidatesOf(lastLocalSdp_, local->sdp));
    lastLocalSdp_ = local->sdp;
    session_.logger_.d(R"(emit "sdp")");
    // Handlers run before `done`. If one of them causes the pending descriptions to be failed, the
    // settleDescription below finds this one settled and does nothing.
    session_.emit(EventSdp{});
    settleDescription(pending, std::move(*local));
}

void RTCSession::OfferAnswer::removeDescriptionHandlers() {
    // Removed on a later turn: this may run inside one of them. Handlers of a newer
    // description stay.
    session_.ua_->loop().post(
        [this, weak = session_.weak_from_this(), installed = descriptionHandlers_] {
            auto self = weak.lock();
            // The count was copied when the removal was posted. If it was 1 then and a second
            // description has since made it 2, the installed handlers belong to that one and are
            // kept.
            if (self && self->uaAlive() && self->connection_ && descriptionHandlers_ == installed) {
                self->connection_->setIceGatheringStateHandler({});
                self->connection_->setIceCandidateHandler({});
            }
        });
}

// All bookkeeping is finished before `done` runs, because `done` may start another description or
// end the call and so come back into this class.
void RTCSession::OfferAnswer::settleDescription(const std::shared_ptr<PendingDescription>& pending,
                                                MediaResult<SessionDescription> result) {
    if (pending->settled) {
        return;
    }
    pending->settled = true;
    session_.stopTimer(pending->candidateTimer);
    std::erase(pendingDescriptions_, pending);
    DescriptionDone done = std::move(pending->done);
    done(std::move(result));
}

void RTCSession::OfferAnswer::failPendingDescriptions() {
    // Iterates over a copy, as settleDescription erases from pendingDescriptions_ and would
    // invalidate the loop.
    const auto pending = pendingDescriptions_;
    for (const auto& description : pending) {
        settleDescription(description, MediaError{"Invalid status: terminated"});
    }
}

// Returns the description unchanged unless the call is audio-only and there is text to edit. The
// type is kept, and text that does not parse becomes an error, so an audio-only call fails instead
// of offering video. OutgoingInvite::receiveSuccess uses it too, for the offer it makes outside
// createLocalDescription.
MediaResult<SessionDescription> RTCSession::OfferAnswer::applyMediaPolicy(
    SessionDescription description) {
    if (!session_.audioOnly_ || description.sdp.empty()) {
        return description;
    }
    session_.logger_.i(
        "Media policy: audioOnly=true, nativeDescriptionVideo=" +
        std::string(boolText(nativeDescriptionVideo(description.sdp))) +
        ", acceptedVideo=false, type=" + (description.type == SdpType::offer ? "offer" : "answer"));
    sdp::EditResult audioOnly = rejectVideoMedia(description.sdp);
    if (!audioOnly.ok()) {
        return MediaError{"the local description does not parse: " + audioOnly.error().toString()};
    }
    return SessionDescription{description.type, std::move(audioOnly.value())};
}

void RTCSession::OfferAnswer::setRemoteDescription(
    SdpType type, std::string sdp, std::function<void(std::optional<MediaError>)> done) {
    if (!session_.connection_) {
        done(MediaError{"no peer connection"});
        return;
    }
    // Our own offer names the mids of an answer that has none.
    std::optional<std::string> local;
    if (type == SdpType::answer) {
        if (auto description = session_.connection_->localDescription()) {
            local = std::move(description->sdp);
        }
    }
    // An unusable answer is refused here, before the engine sees it, so the connection keeps its
    // signaling state.
    if (local) {
        if (std::optional<std::string> problem = unusableAnswer(sdp, *local)) {
            done(MediaError{*problem});
            return;
        }
    }
    session_.connection_->setRemoteDescription(
        SessionDescription{type, remoteSdpForEngine(sdp, local)},
        [self = session_.shared_from_this(),
         done = std::move(done)](std::optional<MediaError> error) {
            // Once the user agent is gone `done` is dropped. It does run for a session that has
            // merely terminated, so callers check isTerminated themselves.
            if (self->uaAlive()) {
                if (!error) {
                    // ICE has what it checks with from here on.
                    self->iceWatchdog_->onRemoteDescription();
                }
                done(std::move(error));
            }
        });
}

}  // namespace ortane
