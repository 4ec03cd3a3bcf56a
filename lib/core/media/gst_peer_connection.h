#pragma once

#include <cstdint>
#include <memory>

#include "lib/core/media/device_catalog.h"
#include "lib/core/media/element_census.h"
#include "lib/core/media/media_log.h"
#include "lib/core/media/telephone_events.h"
#include "ortane/media/peer_connection.h"
#include "ortane/platform/event_loop.h"

namespace nembra {

// A peer connection on one GStreamer pipeline around webrtcbin:
//
//   capture ! webrtcdsp ! volume(track enabled) ! gate(direction) ! opusenc ! rtpopuspay ─┐
//   rtpdtmfsrc ────────────────────────────────────────────────────────────── rtpdtmfmux ─┴─
//   webrtcbin webrtcbin ─ rtpopusdepay ! opusdec ! gate(direction, remote track enabled) ─┐
//   silence ──────────────────────────────────────────────────────── audiomixer ─┴─
//   webrtcechoprobe ! sink
//
// The send branch of a track and the branch of each stream from the peer are bins of their own
// (GstBranch) that join the running pipeline only once they are whole.
// webrtcbin stays sendrecv for the whole call: the direction written in the SDP is taken out
// before a description reaches it and put back in what it gives, and the gates (BufferGate) do
// the rest without disturbing the streams around them.
// Every webrtcbin callback arrives on a GStreamer thread and is posted onto the loop.
class GstPeerConnection final : public ortane::PeerConnection {
public:
    struct Setup {
        ortane::EventLoop& loop;
        std::shared_ptr<DeviceCatalog> devices;
        ElementCensus census;
        MediaLog log;
        // When set, host candidates are gathered on this address only, over UDP.
        std::string onlyCandidateAddress;
        std::string name;  // unique within the process; names the echo probe
        // The DTLS certificate and key (PEM) every connection of the engine presents; when
        // empty, GStreamer's own.
        std::shared_ptr<const std::string> dtlsCertificate;
        // Its SHA-256 fingerprint, which every description we give out names.
        std::string dtlsFingerprint;
    };

    static ortane::MediaResult<std::unique_ptr<GstPeerConnection>> create(
        const ortane::RtcConfiguration& configuration, Setup setup);
    ~GstPeerConnection() override;

    void setIceConnectionStateHandler(
        std::function<void(ortane::IceConnectionState)> handler) override;
    void setIceGatheringStateHandler(
        std::function<void(ortane::IceGatheringState)> handler) override;
    void setIceCandidateHandler(
        std::function<void(const std::optional<ortane::IceCandidate>&)> handler) override;
    void setTrackHandler(std::function<void(const ortane::TrackEvent&)> handler) override;
    void setTelephoneEventHandler(std::function<void(char)> handler) override;

    ortane::IceConnectionState iceConnectionState() const override;
    ortane::IceGatheringState iceGatheringState() const override;
    ortane::SignalingState signalingState() const override;
    std::optional<ortane::SessionDescription> localDescription() const override;
    std::optional<ortane::SessionDescription> remoteDescription() const override;

    void createOffer(const ortane::OfferAnswerOptions& options,
                     ortane::MediaCallback<ortane::SessionDescription> done) override;
    void createAnswer(const ortane::OfferAnswerOptions& options,
                      ortane::MediaCallback<ortane::SessionDescription> done) override;
    void setLocalDescription(const ortane::SessionDescription& description,
                             ortane::MediaDone done) override;
    void setRemoteDescription(const ortane::SessionDescription& description,
                              ortane::MediaDone done) override;
    void addIceCandidate(const ortane::IceCandidate& candidate, ortane::MediaDone done) override;

    void addTrack(std::shared_ptr<ortane::MediaStreamTrack> track,
                  std::shared_ptr<ortane::MediaStream> stream,
                  ortane::MediaCallback<std::shared_ptr<ortane::RtpSender>> done) override;
    std::vector<std::shared_ptr<ortane::RtpSender>> senders() const override;
    std::vector<std::shared_ptr<ortane::MediaStream>> localStreams() const override;
    std::vector<std::shared_ptr<ortane::MediaStream>> remoteStreams() const override;

    void getStats(ortane::MediaCallback<ortane::StatsReportList> done) override;
    void close(ortane::MediaDone done) override;

    // Audio buffers the decoder has produced from what the peer sent.
    std::uint64_t decodedAudioBuffers() const;
    // How often the decoders have negotiated their output with playback: once for each received
    // stream, unless something on the way to playback asked again.
    std::uint64_t decoderNegotiations() const;
    // The certificate (PEM) the peer presented in the DTLS handshake; "" before it.
    std::string remoteDtlsCertificate() const;
    // The payload type and clock rate of the telephone events the DTMF source has sent with, as
    // negotiated on its pad; none before its first tone.
    std::optional<TelephoneEventFormat> telephoneEventsSent() const;

    struct Shared;
    struct Streaming;

private:
    explicit GstPeerConnection(std::shared_ptr<Shared> shared);

    // A camera track: its picture goes out as VP8 on a transceiver of its own. Its `enabled`
    // flag is not followed: the picture stops only with the connection.
    void addVideoTrack(std::shared_ptr<ortane::MediaStreamTrack> track,
                       std::shared_ptr<ortane::MediaStream> stream,
                       ortane::MediaCallback<std::shared_ptr<ortane::RtpSender>> done);

    std::shared_ptr<Shared> shared_;
};

}  // namespace nembra
