/*
 * Ties the device catalogue, the element census and the DTLS identity together behind the media
 * interface. Construction starts GStreamer, the plugin warm-up and the device monitor; connections
 * then get shared access to the catalogue and certificate and a reference to the census. Methods
 * that take a callback post it to the loop, for errors as well as results, instead of calling it
 * directly. Device changes arrive on a GStreamer thread and take the same way through the loop
 * before they touch the engine.
 */
#include "lib/core/media/gst_media_engine.h"

#include <gst/gst.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "lib/core/media/dtls_certificate.h"
#include "lib/core/media/gst_peer_connection.h"
#include "lib/core/media/gst_ref.h"
#include "lib/core/media/gst_video_send.h"

namespace nembra {

namespace {

// Every element factory a connection uses, in the order the warm-up makes them. The DTLS
// decoder comes first, on its own: the first one of a process makes GStreamer's own RSA key
// (about 300 ms here), the longest wait of a first call, since every connection's transport
// waits for it. A first call meanwhile loads the other plugins it needs itself.
constexpr const char* kEngineFactories[] = {
    "dtlsdec",    "dtlssrtpdec",  "webrtcbin",    "nicesrc",     "dtlssrtpenc",     "opusenc",
    "opusdec",    "rtpopuspay",   "rtpopusdepay", "webrtcdsp",   "webrtcechoprobe", "rtpdtmfsrc",
    "rtpdtmfmux", "rtpdtmfdepay", "audiomixer",   "audiotestsrc"};

// The one address candidates are gathered on, or "" for every address.
std::string candidateAddress(const GstMediaEngineOptions& options) {
    if (!options.candidateAddress.empty()) {
        return options.candidateAddress;
    }
    return options.loopbackCandidatesOnly ? "127.0.0.1" : "";
}

// The address tells apart engines alive at the same time and the number the connections of one
// engine, so the third connection's name ends in "-2".
std::string engineName(const void* engine, int connection) {
    char text[48];
    std::snprintf(text, sizeof text, "%p-%d", engine, connection);
    return text;
}

}  // namespace

GstMediaEngine::GstMediaEngine(ortane::EventLoop& loop, GstMediaEngineOptions options)
    : loop_(loop), options_(std::move(options)), self_(std::make_shared<GstMediaEngine*>(this)) {
    // Comes before the warm-up and the device catalogue, which both need GStreamer initialised.
    gst_init(nullptr, nullptr);
    warmUp_ = std::make_unique<MediaWarmUp>(
        std::vector<std::string>(std::begin(kEngineFactories), std::end(kEngineFactories)));
    // A failure here does not stop the engine: the certificate pointer stays null and the
    // fingerprint empty, and connections are set up with those.
    if (auto pem = makeDtlsCertificatePem(); pem.ok()) {
        dtlsCertificate_ = std::make_shared<const std::string>(std::move(pem.value()));
        dtlsFingerprint_ = dtlsFingerprint(*dtlsCertificate_);
    } else {
        options_.log.warning(pem.error().message + "; calls use GStreamer's own certificate");
    }
    devices_ = std::make_shared<DeviceCatalog>(options_.useDevices, options_.log);
    // Captures a weak pointer and never the engine itself, because the listener can run on its own
    // thread while the engine is being destroyed. The engine is looked up inside the posted task,
    // on the loop.
    devices_->setChangeListener([&loop, weak = std::weak_ptr<GstMediaEngine*>(self_)] {
        loop.post([weak] {
            if (auto engine = weak.lock(); engine && (*engine)->deviceChangeHandler_) {
                (*engine)->deviceChangeHandler_();
            }
        });
    });
    if (!options_.useDevices) {
        options_.log.info("Media engine without audio devices: test tone in, nothing out");
    }
}

GstMediaEngine::~GstMediaEngine() {
    // The listener goes first so that no further changes are posted. Dropping self_ then makes
    // tasks already waiting in the loop find nothing and return.
    devices_->setChangeListener({});
    self_.reset();
}

bool GstMediaEngine::available(std::string* missing) {
    // Needed here as well, since this is static and may run before an engine exists. A repeated
    // gst_init does nothing.
    gst_init(nullptr, nullptr);
    for (const char* factory : kEngineFactories) {
        // Looks each factory up in the registry without making an element. The reference found is
        // released at once, and `missing` is written only when the answer is false.
        if (!GstRef<GstElementFactory>::adopt(gst_element_factory_find(factory))) {
            if (missing != nullptr) {
                *missing = factory;
            }
            return false;
        }
    }
    return true;
}

void GstMediaEngine::createPeerConnection(
    const ortane::RtcConfiguration& configuration,
    ortane::MediaCallback<std::unique_ptr<ortane::PeerConnection>> done) {
    // The connection number is used up even if creation fails, so a name is not handed out twice
    // by this engine.
    GstPeerConnection::Setup setup{loop_,
                                   devices_,
                                   census_,
                                   options_.log,
                                   candidateAddress(options_),
                                   engineName(this, nextConnection_++),
                                   dtlsCertificate_,
                                   dtlsFingerprint_};
    auto made = GstPeerConnection::create(configuration, std::move(setup));
    if (!made.ok()) {
        options_.log.error("Could not create a peer connection: " + made.error().message);
        auto error = made.error();
        loop_.post([done = std::move(done), error] { done(error); });
        return;
    }
    // std::function needs a copyable task; the connection is handed on exactly once.
    auto connection =
        std::make_shared<std::unique_ptr<ortane::PeerConnection>>(std::move(made.value()));
    loop_.post([done = std::move(done), connection] { done(std::move(*connection)); });
}

void GstMediaEngine::getUserMedia(
    const ortane::MediaStreamConstraints& constraints,
    ortane::MediaCallback<std::shared_ptr<ortane::MediaStream>> done) {
    // Moves the callback out, so it can be used once; each use below returns straight away.
    const auto fail = [&](std::string text) {
        loop_.post([done = std::move(done), text] { done(ortane::MediaError{text}); });
    };
    if (!constraints.audio && !constraints.video) {
        return fail("Nothing to capture");
    }
    // Both tracks of a stream share its number: the first request gives "local-stream-0" with
    // "local-video-0" and "local-audio-0".
    const auto id = std::to_string(nextStream_++);
    auto stream = std::make_shared<ortane::MediaStream>("local-stream-" + id);
    if (constraints.video) {
        const auto cameras = this->cameras();
        // Checked before front() is used below. A request for both picture and sound fails as a
        // whole when there is no camera.
        if (cameras.empty()) {
            return fail("No camera is available");
        }
        stream->addTrack(std::make_shared<ortane::MediaStreamTrack>(
            "local-video-" + id, "video", cameras.front().label,
            ortane::AudioTrackSettings{.deviceId = cameras.front().deviceId}));
    }
    if (!constraints.audio) {
        loop_.post([done = std::move(done), stream] { done(stream); });
        return;
    }
    const auto& settings = *constraints.audio;
    // Stays the label when no microphone was named and the catalogue lists none, matching the tone
    // that makeSource falls back to.
    std::string label = "Test tone";
    if (!settings.deviceId.empty()) {
        // A named microphone must exist, or the request fails; the test tone does not silently
        // take its place.
        if (!devices_->hasDevice(settings.deviceId, "audioinput")) {
            return fail("The requested microphone is not available");
        }
    }
    // Searches the last reading, which spares the sound servers another query. An empty id matches
    // the first audio input in the list.
    for (const auto& device : devices_->knownDevices()) {
        if (device.kind == "audioinput" &&
            (settings.deviceId.empty() || device.deviceId == settings.deviceId)) {
            label = device.label;
            break;
        }
    }
    stream->addTrack(
        std::make_shared<ortane::MediaStreamTrack>("local-audio-" + id, "audio", label, settings));
    loop_.post([done = std::move(done), stream] { done(stream); });
}

void GstMediaEngine::enumerateDevices(
    ortane::MediaCallback<std::vector<ortane::MediaDeviceInfo>> done) {
    // A fresh reading, unlike the one getUserMedia uses, because this list is for showing to the
    // user. Cameras are appended after the audio devices.
    auto devices = devices_->devices();
    for (auto& camera : cameras()) {
        devices.push_back(std::move(camera));
    }
    loop_.post([done = std::move(done), devices = std::move(devices)] { done(devices); });
}

std::vector<ortane::MediaDeviceInfo> GstMediaEngine::cameras() const {
    if (!options_.useDevices) {
        // One made-up camera, so that video requests work without hardware; the list is never
        // empty in this mode.
        return {{kTestPatternCamera, "videoinput", "Test pattern"}};
    }
    return listCameras();
}

void GstMediaEngine::selectAudioInput(const std::string& deviceId, ortane::MediaDone done) {
    selectDevice(deviceId, "audioinput", std::move(done));
}

void GstMediaEngine::selectAudioOutput(const std::string& deviceId, ortane::MediaDone done) {
    selectDevice(deviceId, "audiooutput", std::move(done));
}

void GstMediaEngine::selectDevice(const std::string& deviceId, const char* kind,
                                  ortane::MediaDone done) {
    // An empty id skips the check, since it stands for the system default and names no device. An
    // unknown id leaves the earlier choice in force.
    if (!deviceId.empty() && !devices_->hasDevice(deviceId, kind)) {
        loop_.post([done = std::move(done)] {
            done(ortane::MediaError{"The selected audio device is not available"});
        });
        return;
    }
    // Connections made from now on capture and play on the chosen devices.
    if (std::string_view(kind) == "audioinput") {
        devices_->selectInput(deviceId);
    } else {
        // Reached for any kind other than "audioinput"; the two callers pass just that and
        // "audiooutput".
        devices_->selectOutput(deviceId);
    }
    loop_.post([done = std::move(done)] { done(std::nullopt); });
}

void GstMediaEngine::setDeviceChangeHandler(std::function<void()> handler) {
    // A change already posted reads the handler when it runs, so it calls the new one, or nothing
    // if the new one is empty.
    deviceChangeHandler_ = std::move(handler);
}

GstElement* GstMediaEngine::makeOutputSink() {
    // The sink is made through this engine's census, so it counts in liveElementCount() until its
    // owner releases it.
    return devices_->makeSink(census_);
}

}  // namespace nembra
