#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ortane/media/dtmf_sender.h"
#include "ortane/media/ice_states.h"
#include "ortane/media/media_result.h"
#include "ortane/media/media_stream.h"
#include "ortane/media/rtc_configuration.h"
#include "ortane/media/rtc_stats.h"
#include "ortane/media/session_description.h"

namespace ortane {

// A remote track that arrived, with the streams it belongs to.
struct TrackEvent {
    std::shared_ptr<MediaStreamTrack> track;
    std::vector<std::shared_ptr<MediaStream>> streams;
};

// One WebRTC peer connection, audio only, always DTLS-SRTP.
//
// Every callback, of an operation or of a handler, runs on the stack's event loop and never
// inside the call that started it. Handlers may be replaced or removed (an empty function) at any
// time and are never called after close() or the connection's end. Each operation's callback is
// called exactly once: an operation still running at close() or destruction completes with the
// error "The peer connection is closed".
//
// Hold lives in the SDP text: a description whose audio section says sendonly, recvonly or
// inactive is accepted, and the connection stops sending or playing as the pair of directions
// requires, while local tracks keep their own `enabled` switch.
class PeerConnection {
public:
    virtual ~PeerConnection() = default;

    // --- handlers
    virtual void setIceConnectionStateHandler(std::function<void(IceConnectionState)> handler) = 0;
    virtual void setIceGatheringStateHandler(std::function<void(IceGatheringState)> handler) = 0;
    // Each gathered candidate; none once gathering has completed (the end-of-candidates event).
    virtual void setIceCandidateHandler(
        std::function<void(const std::optional<IceCandidate>&)> handler) = 0;
    virtual void setTrackHandler(std::function<void(const TrackEvent&)> handler) = 0;
    // A telephone event (one of 0-9 * # A-D) received from the peer.
    virtual void setTelephoneEventHandler(std::function<void(char tone)> handler) = 0;

    // --- current state
    virtual IceConnectionState iceConnectionState() const = 0;
    virtual IceGatheringState iceGatheringState() const = 0;
    virtual SignalingState signalingState() const = 0;
    // Once gathering has completed the local description carries every candidate.
    virtual std::optional<SessionDescription> localDescription() const = 0;
    virtual std::optional<SessionDescription> remoteDescription() const = 0;

    // --- offer and answer
    // An engine that cannot give new ICE credentials fails an offer with `iceRestart` on a
    // negotiated connection rather than return one that restarts nothing.
    virtual void createOffer(const OfferAnswerOptions& options,
                             MediaCallback<SessionDescription> done) = 0;
    virtual void createAnswer(const OfferAnswerOptions& options,
                              MediaCallback<SessionDescription> done) = 0;
    virtual void setLocalDescription(const SessionDescription& description, MediaDone done) = 0;
    virtual void setRemoteDescription(const SessionDescription& description, MediaDone done) = 0;
    virtual void addIceCandidate(const IceCandidate& candidate, MediaDone done) = 0;

    // --- tracks and streams
    virtual void addTrack(std::shared_ptr<MediaStreamTrack> track,
                          std::shared_ptr<MediaStream> stream,
                          MediaCallback<std::shared_ptr<RtpSender>> done) = 0;
    virtual std::vector<std::shared_ptr<RtpSender>> senders() const = 0;
    virtual std::vector<std::shared_ptr<MediaStream>> localStreams() const = 0;
    virtual std::vector<std::shared_ptr<MediaStream>> remoteStreams() const = 0;

    // --- statistics and end
    virtual void getStats(MediaCallback<StatsReportList> done) = 0;
    // Stops all media and releases the network; destroying the connection afterwards releases
    // the rest. Safe to call more than once.
    virtual void close(MediaDone done) = 0;
};

}  // namespace ortane
