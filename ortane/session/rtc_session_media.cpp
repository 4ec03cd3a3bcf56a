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
    // Makes the peer connection and reports through done, with an error or with nothing on
    // success. If the user agent is gone when the engine returns, done is not called at all.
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
            // The connection is stored before this test, so that it has an owner while it is being
            // closed.
            if (self->isTerminated()) {
                // Ended while the connection was being made: it goes as the close would have.
                self->connection_->close([self](std::optional<MediaError>) {
                    if (self->uaAlive()) {
                        // Released in a later turn of the loop, so the connection is not destroyed
                        // from within its own close callback.
                        self->ua_->loop().post([self] { self->connection_.reset(); });
                    }
                });
                done(MediaError{"Invalid status: terminated"});
                return;
            }
            // The session owns the connection and the connection owns its handlers. Strong
            // references here would form a cycle and neither would be freed.
            std::weak_ptr<RTCSession> weak = self;
            self->connection_->setIceConnectionStateHandler([weak](IceConnectionState state) {
                if (auto session = weak.lock(); session && session->uaAlive()) {
                    session->iceWatchdog_->onIceConnectionState(state);
                }
            });
            // With any other semantics no remote stream is reported; attachLocalStream() refuses
            // such a value too.
            if (semantics == "unified-plan" || semantics == "plan-b") {
                const bool everyStream = semantics == "plan-b";
                self->connection_->setTrackHandler([weak, everyStream](const TrackEvent& event) {
                    auto session = weak.lock();
                    if (!session || !session->uaAlive()) {
                        return;
                    }
                    // For a track event with three streams, plan B reports all three and unified
                    // plan only the first. Without streams the count is 0 and nothing is emitted.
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
            // Sent before done, so listeners can reach the connection before tracks or
            // descriptions are added to it.
            self->emit(EventPeerConnection{});
            done(std::nullopt);
        });
}

// --- local media

void RTCSession::emitLocalStream(const std::shared_ptr<MediaStream>& stream) {
    auto event = callEvent<EventStream>();
    event.originator = Originator::local;
    event.stream = stream;
    emit(event);
}

// Reports the failure but replies to nobody; on the called side the INVITE has to be answered
// before this is called. The call is reported failed first, then the capture event follows.
void RTCSession::failMediaCapture(int statusCode, const std::string& error) {
    failed(Originator::local, nullptr, statusCode, "User Denied Media Access",
           "User Denied Media Access");
    logger_.e(R"(emit "getusermediafailed" [error:)" + error + "]");
    emit(EventGetUserMediaFailed{});
}

// Reduces the constraints to what the engine is asked for: audio with default settings, and video
// as a plain yes or no. done goes to the engine as it is, so the callback has to check for itself
// whether the session is still alive.
void RTCSession::captureMedia(const MediaConstraints& constraints,
                              std::function<void(MediaResult<std::shared_ptr<MediaStream>>)> done) {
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
    // Having no stream is not an error: the call goes on without local tracks.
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
    auto tracks = stream->tracks();
    addTracks(std::move(stream), std::move(tracks), 0, std::move(next), std::move(fail));
}

// Adds the tracks one after another, each from the callback of the one before. With two tracks it
// runs for index 0 and 1, and the call with index 2 runs next. An empty list runs next at once,
// and the first failure stops the chain.
void RTCSession::addTracks(std::shared_ptr<MediaStream> stream, Tracks tracks, std::size_t index,
                           Step next, std::function<void(const std::string&)> fail) {
    if (index >= tracks.size()) {
        next();
        return;
    }
    // Copied out because the list is moved into the callback in the same call that takes the
    // track.
    const auto track = tracks[index];
    connection_->addTrack(track, stream,
                          [self = shared_from_this(), stream, tracks = std::move(tracks), index,
                           next = std::move(next), fail = std::move(fail)](
                              MediaResult<std::shared_ptr<RtpSender>> sender) mutable {
                              // An ended call drops the chain: neither next nor fail runs.
                              if (!self->uaAlive() || self->isTerminated()) {
                                  return;
                              }
                              if (!sender.ok()) {
                                  fail("addTrack() failed: " + sender.error().message);
                                  return;
                              }
                              self->senders_.push_back(sender.value());
                              self->addTracks(std::move(stream), std::move(tracks), index + 1,
                                              std::move(next), std::move(fail));
                          });
}

// Adds the video of a newly captured stream to a running call. The tracks go to the connection
// first and join the session's local stream only when all were accepted, so a failure leaves that
// stream unchanged.
void RTCSession::addLocalVideo(std::shared_ptr<MediaStream> captured, Step next, Failure fail) {
    auto video = captured->videoTracks();
    addTracks(
        captured, video, 0,
        [self = shared_from_this(), video, next = std::move(next)] {
            if (self->localMediaStream_) {
                for (const auto& track : video) {
                    self->localMediaStream_->addTrack(track);
                }
            }
            self->emitLocalStream(self->localMediaStream_);
            next();
        },
        std::move(fail));
}

// --- hold and mute as the media and the listeners see them

void RTCSession::onhold(Originator originator) {
    logger_.d("session onhold");
    // The tracks are switched before the event, so a listener already finds the media in its new
    // state.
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
    // A hold from either side silences audio and video; mute touches audio alone. Muted with no
    // hold, audio is off and video stays on. Since the result is worked out from all three flags,
    // ending a hold does not undo a mute.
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
        // The track is disabled and not removed, so the connection keeps it and no new offer is
        // needed.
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
    // Set before onmute(), which reads it through setLocalMediaStatus(). Muting twice sends only
    // one event.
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
    // Works the state out again from all flags, so under a remote hold the audio enabled just
    // above is switched off once more.
    onunmute();
}

void RTCSession::onmute() {
    logger_.d("session onmute");
    setLocalMediaStatus();
    logger_.d(R"(emit "muted")");
    auto event = callEvent<EventCallMuted>();
    // Says which medium was muted; video is not covered by this flag.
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
