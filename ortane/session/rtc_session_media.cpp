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
#include "ortane/session/ice_watchdog.h"
#include "ortane/session/rtc_session.h"
#include "ortane/session/rtc_session_internal.h"
#include "ortane/ua/ua.h"

namespace ortane {

using rtc_session_internal::boolText;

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
                    session->iceWatchdog_->onIceConnectionState(state);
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

// --- hold and mute as the media and the listeners see them

void RTCSession::onhold(Originator originator) {
    logger_.d("session onhold");
    setLocalMediaStatus();
    logger_.d(R"(emit "hold")");
    auto event = callEvent<EventCallHold>();
    event.originator = originator;
    emit(event);
}

void RTCSession::onunhold() {
    logger_.d("session onunhold");
    setLocalMediaStatus();
    logger_.d(R"(emit "unhold")");
    emit(callEvent<EventCallUnhold>());
}

// --- local media status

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
