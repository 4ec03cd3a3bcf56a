#pragma once

#include <memory>
#include <string>

#include "lib/core/media/device_catalog.h"
#include "lib/core/media/element_census.h"
#include "lib/core/media/media_log.h"
#include "lib/core/media/media_warm_up.h"
#include "ortane/media/media_engine.h"
#include "ortane/platform/event_loop.h"

namespace nembra {

struct GstMediaEngineOptions {
    // False: never open a sound server; capture a test tone (and GStreamer's test picture for
    // a camera) and discard what is received.
    bool useDevices = true;
    // Gather host candidates on 127.0.0.1 only (two engines talking inside one machine).
    bool loopbackCandidatesOnly = false;
    // Gather host candidates on this one address only, over UDP (a test whose far end sits in a
    // network namespace of its own); wins over loopbackCandidatesOnly.
    std::string candidateAddress;
    MediaLog log;
};

// The media engine on GStreamer's webrtcbin: Opus with RFC 4733 telephone events, DTLS-SRTP,
// ICE through libnice, capture through webrtcdsp (echo cancellation, noise suppression, gain
// control). The loop must outlive the engine, and the engine every connection it made.
class GstMediaEngine final : public ortane::MediaEngine {
public:
    GstMediaEngine(ortane::EventLoop& loop, GstMediaEngineOptions options);
    ~GstMediaEngine() override;

    GstMediaEngine(const GstMediaEngine&) = delete;
    GstMediaEngine& operator=(const GstMediaEngine&) = delete;

    // Whether this machine has every GStreamer element the engine needs; `missing` names the
    // first one that is not there.
    static bool available(std::string* missing = nullptr);

    void createPeerConnection(
        const ortane::RtcConfiguration& configuration,
        ortane::MediaCallback<std::unique_ptr<ortane::PeerConnection>> done) override;
    void getUserMedia(const ortane::MediaStreamConstraints& constraints,
                      ortane::MediaCallback<std::shared_ptr<ortane::MediaStream>> done) override;
    void enumerateDevices(
        ortane::MediaCallback<std::vector<ortane::MediaDeviceInfo>> done) override;
    void selectAudioInput(const std::string& deviceId, ortane::MediaDone done) override;
    void selectAudioOutput(const std::string& deviceId, ortane::MediaDone done) override;
    void setDeviceChangeHandler(std::function<void()> handler) override;

    // A new playback element on the output chosen for calls (a discarding sink when there is
    // none), for players that should sound where the calls do. The caller owns it.
    GstElement* makeOutputSink();

    // GStreamer elements of this engine not yet released; 0 once every connection is gone.
    int liveElementCount() const { return census_.liveCount(); }
    std::string liveElementNames() const { return census_.liveNames(); }

private:
    // The cameras to capture from: the test pattern without devices.
    std::vector<ortane::MediaDeviceInfo> cameras() const;
    void selectDevice(const std::string& deviceId, const char* kind, ortane::MediaDone done);

    ortane::EventLoop& loop_;
    GstMediaEngineOptions options_;
    ElementCensus census_;
    std::shared_ptr<DeviceCatalog> devices_;
    int nextConnection_ = 0;
    int nextStream_ = 0;
    std::function<void()> deviceChangeHandler_;
    std::shared_ptr<GstMediaEngine*> self_;  // posted device changes find the engine through this
    // Last, so that it is joined first.
    std::unique_ptr<MediaWarmUp> warmUp_;
    // Made once at start, so that no call waits for it.
    std::shared_ptr<const std::string> dtlsCertificate_;
    std::string dtlsFingerprint_;
};

}  // namespace nembra
