// The media side of a call session: the peer connection, the ICE watchdog and restart, the local
// descriptions with their gathered candidates, the audio-only media policy, mute and the local
// media status.
#include <algorithm>
#include <utility>

#include "ortane/base/logger.h"
#include "ortane/event_manager/events.h"
#include "ortane/media/media_engine.h"
#include "ortane/media/media_stream.h"
#include "ortane/media/peer_connection.h"
#include "ortane/session/audio_only_sdp.h"
#include "ortane/session/rtc_session.h"
#include "ortane/session/rtc_session_internal.h"
#include "ortane/ua/ua.h"

namespace ortane {

using rtc_session_internal::boolText;

// One local description being made: delivered once the engine has set it and gathering has
// completed (or the first candidate is ice_gathering_timeout old), or failed, exactly once.
struct RTCSession::PendingDescription {
    explicit PendingDescription(DescriptionDone done) : done(std::move(done)) {}

    DescriptionDone done;
    bool settled = false;
    bool localSet = false;
    bool gathered = false;
    TimerId candidateTimer = 0;
};

// --- the peer connection

void RTCSession::createRTCConnection(const RtcConfiguration& configuration,
                                     std::function<void(std::optional<MediaError>)> done) {
    engine_.createPeerConnection(
        configuration, [self = shared_from_this(), semantics = configuration.sdpSemantics,
                        done = std::move(done)](MediaResult<std::unique_ptr<PeerConnection>> made) {
            if (!self->uaAlive()) {
                return;
            }
            if (!made.ok()) {
                done(made.error());
                return;
            }
            self->connection_ = std::move(made.value());
            if (self->isTerminated()) {
                // Ended while the connection was being made: it goes as the close would have.
                self->connection_->close([self](std::optional<MediaError>) {
                    if (self->uaAlive()) {
                        self->ua_->loop().post([self] { self->connection_.reset(); });
                    }
                });
                done(MediaError{"Invalid status: terminated"});
                return;
            }
            std::weak_ptr<RTCSession> weak = self;
            self->connection_->setIceConnectionStateHandler([weak](IceConnectionState state) {
                if (auto session = weak.lock(); session && session->uaAlive()) {
                    session->onIceConnectionState(state);
                }
            });
            if (semantics == "unified-plan" || semantics == "plan-b") {
                const bool everyStream = semantics == "plan-b";
                self->connection_->setTrackHandler([weak, everyStream](const TrackEvent& event) {
                    auto session = weak.lock();
                    if (!session || !session->uaAlive()) {
                        return;
                    }
                    const std::size_t count = everyStream
                                                  ? event.streams.size()
                                                  : std::min<std::size_t>(1, event.streams.size());
                    for (std::size_t i = 0; i < count; ++i) {
                        auto stream = session->callEvent<EventStream>();
                        stream.originator = Originator::remote;
                        stream.stream = event.streams[i];
                        session->emit(stream);
                    }
                });
            }
            self->logger_.d(R"(emit "peerconnection")");
            self->emit(EventPeerConnection{});
            done(std::nullopt);
        });
}

// --- the ICE watchdog

void RTCSession::onIceConnectionState(IceConnectionState state) {
    if (isEnded()) {
        logger_.d("ICE State change ignored, SIP session already terminated/canceled.");
        stopTimer(iceDisconnectTimer_);
        return;
    }
    const bool watching = iceDisconnectTimer_ != kNoTimer || isAttemptingIceRestart_;
    try {
        switch (state) {
            case IceConnectionState::failed:
                logger_.e("ICE Connection State Failed.");
                stopTimer(iceDisconnectTimer_);
                terminate({"RTP Timeout", {}, std::nullopt, 408, "ICE Connection Failed"});
                break;
            case IceConnectionState::disconnected:
                logger_.w("ICE Connection State Disconnected.");
                if (watching) {
                    logger_.d(
                        "ICE disconnect timer not started (already running or attempting "
                        "restart).");
                    break;
                }
                logger_.i("Starting ICE disconnect timer...");
                iceDisconnectTimer_ =
                    startTimer(kIceDisconnectTimeoutMs, [this] { onIceDisconnectTimer(); });
                break;
            case IceConnectionState::connected:
            case IceConnectionState::completed:
                if (watching) {
                    logger_.i(
                        "ICE Connection State Connected/Completed. Canceling timer/resetting "
                        "flag.");
                    stopTimer(iceDisconnectTimer_);
                    isAttemptingIceRestart_ = false;
                } else {
                    logger_.i("ICE Connection State Connected/Completed.");
                }
                break;
            case IceConnectionState::closed:
                logger_.i("ICE Connection State Closed.");
                stopTimer(iceDisconnectTimer_);
                logger_.w(
                    "ICE closed but SIP session state was not terminal. Terminating SIP session "
                    "now.");
                terminate({"WebRTC Error", {}, std::nullopt, 487, "ICE Connection Closed"});
                break;
            case IceConnectionState::checking:
                logger_.d("ICE Connection State Checking...");
                break;
            case IceConnectionState::newState:
                logger_.d("ICE Connection State New.");
                break;
        }
    } catch (const std::exception& error) {
        logAsyncFailure("ICE watchdog", error.what());
    }
}

void RTCSession::onIceDisconnectTimer() {
    logger_.w("ICE disconnect timer fired!");
    iceDisconnectTimer_ = kNoTimer;
    if (!connection_ || connection_->iceConnectionState() != IceConnectionState::disconnected ||
        isEnded() || isAttemptingIceRestart_) {
        logger_.i("ICE restart aborted (state changed during timer).");
        return;
    }
    logger_.i("Attempting ICE restart after timeout...");
    isAttemptingIceRestart_ = true;
    iceRestart();
}

void RTCSession::iceRestart() {
    // New ICE credentials for this offer only: later offers (hold, resume, refresh) ask for none.
    OfferAnswerOptions constraints = rtcOfferConstraints_.value_or(OfferAnswerOptions{});
    constraints.iceRestart = true;
    RenegotiateOptions options;
    options.rtcOfferConstraints = constraints;
    std::weak_ptr<RTCSession> weak = weak_from_this();
    options.done = [weak](const ReofferOutcome& outcome) {
        auto self = weak.lock();
        if (self && self->uaAlive() && !outcome.ok()) {
            self->iceRestartFallback();
        }
    };
    if (renegotiate(std::move(options))) {
        return;
    }
    // Another offer exchange is under way: the watchdog tries again once more time has passed.
    isAttemptingIceRestart_ = false;
    if (connection_ && connection_->iceConnectionState() == IceConnectionState::disconnected) {
        logger_.i("ICE restart postponed, starting ICE disconnect timer again...");
        iceDisconnectTimer_ =
            startTimer(kIceDisconnectTimeoutMs, [this] { onIceDisconnectTimer(); });
    }
}

void RTCSession::iceRestartFallback() {
    // The restart could not be made or was refused. Media that is still disconnected will not
    // come back: the call ends as when ICE fails.
    isAttemptingIceRestart_ = false;
    if (isEnded() || !connection_ ||
        connection_->iceConnectionState() != IceConnectionState::disconnected) {
        return;
    }
    logger_.e("ICE restart failed, ending the call.");
    try {
        terminate({"RTP Timeout", {}, std::nullopt, 408, "ICE Connection Failed"});
    } catch (const std::exception& error) {
        logAsyncFailure("ICE restart", error.what());
    }
}

// --- local descriptions

void RTCSession::createLocalDescription(SdpType type, std::optional<OfferAnswerOptions> constraints,
                                        DescriptionDone done) {
    logger_.d("createLocalDescription()");
    if (!iceGatheringState_) {
        iceGatheringState_ = IceGatheringState::newState;
    }
    auto pending = std::make_shared<PendingDescription>(std::move(done));
    pendingDescriptions_.push_back(pending);
    if (!connection_) {
        settleDescription(pending, MediaError{"no peer connection"});
        return;
    }
    rtcReady_ = false;
    auto onCreated = [self = shared_from_this(), pending,
                      type](MediaResult<SessionDescription> created) {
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
            self->rtcReady_ = true;
            self->settleDescription(pending, created.error());
            return;
        }
        auto policed = self->applyMediaPolicy(std::move(created.value()));
        if (!policed.ok()) {
            self->rtcReady_ = true;
            self->settleDescription(pending, policed.error());
            return;
        }
        self->setLocalDescriptionFor(pending, std::move(policed.value()));
    };
    const OfferAnswerOptions options = constraints.value_or(OfferAnswerOptions{});
    if (type == SdpType::offer) {
        connection_->createOffer(options, std::move(onCreated));
    } else {
        connection_->createAnswer(options, std::move(onCreated));
    }
}

void RTCSession::setLocalDescriptionFor(const std::shared_ptr<PendingDescription>& pending,
                                        SessionDescription description) {
    std::weak_ptr<RTCSession> weak = weak_from_this();
    ++descriptionHandlers_;
    // These replace the handlers of any earlier description.
    connection_->setIceGatheringStateHandler([weak, pending](IceGatheringState state) {
        auto self = weak.lock();
        if (!self || !self->uaAlive() || pending->gathered) {
            return;
        }
        self->iceGatheringState_ = state;
        if (state == IceGatheringState::complete) {
            self->descriptionReady(pending);
        }
    });
    connection_->setIceCandidateHandler([weak,
                                         pending](const std::optional<IceCandidate>& candidate) {
        auto self = weak.lock();
        if (!self || !self->uaAlive() || !candidate || pending->gathered) {
            return;
        }
        self->emit(EventIceCandidate{});
        if (pending->candidateTimer == kNoTimer && !pending->settled && !pending->gathered) {
            pending->candidateTimer =
                self->startTimer(self->ua_->configuration().ice_gathering_timeout, [weak, pending] {
                    pending->candidateTimer = kNoTimer;
                    if (auto session = weak.lock()) {
                        session->descriptionReady(pending);
                    }
                });
        }
    });
    connection_->setLocalDescription(
        description, [self = shared_from_this(), pending](std::optional<MediaError> error) {
            if (!self->uaAlive() || pending->settled) {
                return;
            }
            if (error) {
                self->rtcReady_ = true;
                self->logger_.e(R"(emit "peerconnection:setlocaldescriptionfailed" [error:)" +
                                error->message + "]");
                self->emit(EventSetLocalDescriptionFailed{});
                self->settleDescription(pending, *error);
                return;
            }
            pending->localSet = true;
            if (pending->gathered || self->iceGatheringState_ == IceGatheringState::complete) {
                self->descriptionReady(pending);
            }
        });
}

void RTCSession::descriptionReady(std::shared_ptr<PendingDescription> pending) {
    if (pending->settled || isTerminated()) {
        return;
    }
    if (!pending->gathered) {
        pending->gathered = true;
        stopTimer(pending->candidateTimer);
        removeDescriptionHandlers();
        iceGatheringState_ = IceGatheringState::complete;
    }
    if (!pending->localSet) {
        // Delivered as soon as the engine has set the description.
        return;
    }
    rtcReady_ = true;
    std::optional<SessionDescription> local = connection_->localDescription();
    if (!local) {
        settleDescription(pending, MediaError{"the engine holds no local description"});
        return;
    }
    logger_.d(R"(emit "sdp")");
    emit(EventSdp{});
    settleDescription(pending, std::move(*local));
}

void RTCSession::removeDescriptionHandlers() {
    // Removed on a later turn: this may run inside one of them. Handlers of a newer
    // description stay.
    ua_->loop().post([weak = weak_from_this(), installed = descriptionHandlers_] {
        auto self = weak.lock();
        if (self && self->uaAlive() && self->connection_ &&
            self->descriptionHandlers_ == installed) {
            self->connection_->setIceGatheringStateHandler({});
            self->connection_->setIceCandidateHandler({});
        }
    });
}

void RTCSession::settleDescription(const std::shared_ptr<PendingDescription>& pending,
                                   MediaResult<SessionDescription> result) {
    if (pending->settled) {
        return;
    }
    pending->settled = true;
    stopTimer(pending->candidateTimer);
    std::erase(pendingDescriptions_, pending);
    DescriptionDone done = std::move(pending->done);
    done(std::move(result));
}

void RTCSession::failPendingDescriptions() {
    const auto pending = pendingDescriptions_;
    for (const auto& description : pending) {
        settleDescription(description, MediaError{"Invalid status: terminated"});
    }
}

MediaResult<SessionDescription> RTCSession::applyMediaPolicy(SessionDescription description) {
    if (!audioOnly_ || description.sdp.empty()) {
        return description;
    }
    logger_.i(
        "Media policy: audioOnly=true, nativeDescriptionVideo=" +
        std::string(boolText(nativeDescriptionVideo(description.sdp))) +
        ", acceptedVideo=false, type=" + (description.type == SdpType::offer ? "offer" : "answer"));
    sdp::EditResult audioOnly = rejectVideoMedia(description.sdp);
    if (!audioOnly.ok()) {
        return MediaError{"the local description does not parse: " + audioOnly.error().toString()};
    }
    return SessionDescription{description.type, std::move(audioOnly.value())};
}

void RTCSession::setRemoteDescription(SdpType type, std::string sdp,
                                      std::function<void(std::optional<MediaError>)> done) {
    if (!connection_) {
        done(MediaError{"no peer connection"});
        return;
    }
    connection_->setRemoteDescription(
        SessionDescription{type, std::move(sdp)},
        [self = shared_from_this(), done = std::move(done)](std::optional<MediaError> error) {
            if (self->uaAlive()) {
                done(std::move(error));
            }
        });
}

// --- local media status and mute

void RTCSession::setLocalMediaStatus() {
    const bool mediaEnabled = !localHold_ && !remoteHold_;
    const bool audioEnabled = mediaEnabled && !audioMuted_;
    toggleMuteAudio(!audioEnabled);
    toggleMuteVideo(!mediaEnabled);
}

void RTCSession::toggleMuteAudio(bool mute) {
    if (!localMediaStream_) {
        logger_.w("Went to mute audio but local stream is null");
        return;
    }
    for (const auto& track : localMediaStream_->audioTracks()) {
        track->setEnabled(!mute);
    }
}

void RTCSession::toggleMuteVideo(bool mute) {
    if (!localMediaStream_) {
        logger_.w("Went to mute video but local stream is null");
        return;
    }
    const auto tracks = localMediaStream_->videoTracks();
    if (tracks.empty()) {
        logger_.w("Went to toggle mute video but local stream has no video tracks");
    }
    for (const auto& track : tracks) {
        track->setEnabled(!mute);
    }
}

void RTCSession::mute() {
    logger_.d("mute()");
    if (audioMuted_) {
        return;
    }
    audioMuted_ = true;
    onmute();
}

void RTCSession::unmute() {
    logger_.d("unmute()");
    if (!audioMuted_) {
        return;
    }
    audioMuted_ = false;
    if (localHold_) {
        // The tracks come back with the resume.
        return;
    }
    toggleMuteAudio(false);
    onunmute();
}

void RTCSession::onmute() {
    logger_.d("session onmute");
    setLocalMediaStatus();
    logger_.d(R"(emit "muted")");
    auto event = callEvent<EventCallMuted>();
    event.audio = true;
    emit(event);
}

void RTCSession::onunmute() {
    logger_.d("session onunmute");
    setLocalMediaStatus();
    logger_.d(R"(emit "unmuted")");
    auto event = callEvent<EventCallUnmuted>();
    event.audio = true;
    emit(event);
}

}  // namespace ortane
