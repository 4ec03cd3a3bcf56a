/*
 * Forwards the application's actions on one call to the session behind it and reads facts about
 * the remote party from that session. Each method that needs the RTCSession fetches it through
 * rtcSession() and holds the shared pointer while it works. Where there is none, queries return an
 * empty value and actions do nothing, except hangup, which then ends the plain UaSession instead.
 */
#include "ortane/api/call.h"

#include <utility>

#include "ortane/base/logger.h"
#include "ortane/media/media_stream.h"
#include "ortane/media/media_stream_track.h"
#include "ortane/media/peer_connection.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/session/rtc_session.h"
#include "ortane/ua/ua_session.h"

namespace ortane {

namespace {

// Both track lists are fetched before a track is stopped, so the logged count matches the tracks
// the loop goes through: a stream with one audio and one video track logs 2, then a line for each.
void stopTracks(Logger& logger, std::string_view heading,
                const std::vector<std::shared_ptr<MediaStream>>& streams) {
    for (const auto& stream : streams) {
        const auto audio = stream->audioTracks();
        const auto video = stream->videoTracks();
        logger.d(std::string(heading) + std::to_string(audio.size() + video.size()));
        for (const auto* tracks : {&audio, &video}) {
            for (const auto& track : *tracks) {
                logger.d("Stopping " + track->kind() + " track " + track->id());
                track->stop();
            }
        }
    }
}

}  // namespace

Call::Call(std::string id, std::shared_ptr<UaSession> session, Logger& logger)
    : id_(std::move(id)), session_(std::move(session)), logger_(logger) {}

std::shared_ptr<RTCSession> Call::rtcSession() const {
    return session_->rtcSession();
}

Direction Call::direction() const {
    return session_->direction();
}

PeerConnection* Call::peerConnection() const {
    auto session = rtcSession();
    return session ? session->connection() : nullptr;
}

std::string Call::remote_identity() const {
    auto session = rtcSession();
    // The remote identity can be missing even when the session exists, so both are tested. The
    // value_or below covers a URI that has a host but no user part.
    if (!session || !session->remote_identity()) {
        return "";
    }
    return session->remote_identity()->uri().user().value_or("");
}

std::string Call::remote_display_name() const {
    auto session = rtcSession();
    if (!session || !session->remote_identity()) {
        return "";
    }
    return session->remote_identity()->display_name().value_or("");
}

bool Call::remote_has_video() const {
    auto session = rtcSession();
    if (!session) {
        return false;
    }
    const sdp::Description* offer = nullptr;
    // An incoming INVITE wins; the outgoing one is read only when there is no incoming one. The
    // pointer refers to what parseSDP returns by reference, so it is used only while `session` is
    // held here.
    if (const auto& incoming = session->incomingInvite()) {
        offer = &incoming->parseSDP();
    } else if (const auto& outgoing = session->outgoingInvite()) {
        offer = &outgoing->parseSDP();
    }
    if (offer == nullptr) {
        return false;
    }
    for (const auto& section : offer->media) {
        if (section.type() == "video") {
            return true;
        }
    }
    return false;
}

void Call::answer(const CallOptions& options) {
    if (auto session = rtcSession()) {
        session->answer(options);
    }
}

void Call::hangup(const TerminateOptions& options) {
    auto session = rtcSession();
    // The tracks are reached through the connection, which is gone once the session has closed it,
    // so they are stopped before terminate.
    if (session && session->connection()) {
        stopTracks(logger_,
                   "Stopping local stream with tracks: ", session->connection()->localStreams());
        stopTracks(logger_,
                   "Stopping remote stream with tracks: ", session->connection()->remoteStreams());
    } else {
        logger_.d("peerConnection is null, can't stop tracks.");
    }
    // Tested only after the tracks are stopped: a hangup on an ended call still stops them but
    // does not terminate the session a second time.
    if (state == CallStateEnum::ENDED) {
        return;
    }
    if (session) {
        session->terminate(options);
    } else {
        // A session that is not an RTCSession is ended through the common interface, and `options`
        // is not passed on.
        session_->terminate();
    }
}

void Call::mute() {
    if (auto session = rtcSession()) {
        session->mute();
    }
}

void Call::unmute() {
    if (auto session = rtcSession()) {
        session->unmute();
    }
}

void Call::sendDTMF(std::string_view tones, DtmfOptions options) {
    if (auto session = rtcSession()) {
        session->sendDTMF(tones, options);
    }
}

}  // namespace ortane
