#include "lib/core/media/gst_peer_connection.h"

#define GST_USE_UNSTABLE_API
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "lib/core/media/audio_sdp.h"
#include "lib/core/media/buffer_gate.h"
#include "lib/core/media/dtls_certificate.h"
#include "lib/core/media/gst_branch.h"
#include "lib/core/media/gst_ref.h"
#include "lib/core/media/gst_rtp_sender.h"
#include "lib/core/media/gst_video_send.h"
#include "lib/core/media/ice_server_url.h"
#include "lib/core/media/rtp_caps.h"
#include "lib/core/media/sdp_fingerprint.h"
#include "lib/core/media/telephone_events.h"
#include "lib/core/media/webrtc_input.h"
#include "lib/core/media/webrtc_states.h"
#include "lib/core/media/webrtc_stats.h"
#include "lib/core/platform/freed_memory.h"
#include "ortane/base/text.h"

namespace nembra {

using ortane::MediaError;

namespace {

constexpr const char* kClosedText = "The peer connection is closed";

const char* kRequiredElements[] = {
    "webrtcbin",     "audiotestsrc", "audiomixer", "webrtcechoprobe", "webrtcdsp",  "audioconvert",
    "audioresample", "capsfilter",   "volume",     "opusenc",         "rtpopuspay", "rtpdtmfsrc",
    "rtpdtmfmux",    "rtpopusdepay", "opusdec",    "rtpdtmfdepay",    "fakesink",   "queue"};

std::string takeString(gchar* text) {
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

char toneOfEventCode(int code) {
    static constexpr char kTones[] = "0123456789*#ABCD";
    return code >= 0 && code < 16 ? kTones[code] : '\0';
}

// The capture level in the form of the W3C audioLevel: the peak of the last buffer, 0..1.
double peakLevel(GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        return 0;
    }
    const auto* samples = reinterpret_cast<const gint16*>(map.data);
    int peak = 0;
    for (gsize i = 0; i < map.size / 2; ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    }
    gst_buffer_unmap(buffer, &map);
    return std::min(1.0, peak / 32767.0);
}

}  // namespace

namespace {

// The send branch of one local track, built apart from the pipeline:
//   capture ! audioconvert ! audioresample ! caps ! webrtcdsp ! volume ! audioconvert ! opusenc
//     ! rtpopuspay ! rtpdtmfmux
//   rtpdtmfsrc ! caps ! rtpdtmfmux
// The elements named here stay reachable for the connection once the branch is attached.
struct CaptureBranch {
    explicit CaptureBranch(ElementCensus& census) : branch(census, "capture") {}

    GstBranch branch;
    bool sourceOpened = false;
    GstElement* volume = nullptr;
    GstElement* payloader = nullptr;
    GstElement* dtmfSource = nullptr;
    GstElement* dtmfCaps = nullptr;
    GstElement* mux = nullptr;
};

}  // namespace

// What GStreamer threads touch. Kept alive by every signal connection, so a late callback never
// finds it gone.
struct GstPeerConnection::Streaming {
    ortane::EventLoop* loop = nullptr;
    std::weak_ptr<Shared> shared;
    ElementCensus census;
    MediaLog log;
    GstElement* pipeline = nullptr;  // not owned: alive as long as any of its signals can fire
    GstElement* mixer = nullptr;
    std::atomic<int> opusPayload{kDefaultOpusPayload};
    std::atomic<int> telephoneEventPayload{kDefaultTelephoneEventPayload};
    std::atomic<guint32> ssrc{0};
    // The telephone events our description takes, as the peer sends them to us.
    std::mutex receivedEventsLock;
    std::vector<TelephoneEventFormat> receivedEvents = offeredTelephoneEvents();
    std::atomic<std::uint64_t> decodedBuffers{0};
    std::atomic<std::uint64_t> decoderNegotiations{0};

    std::atomic<double> captureLevel{-1};
    BufferGate sending;   // before the encoder
    BufferGate playback;  // after each decoder

    void post(std::function<void(Shared&)> task);
    std::vector<TelephoneEventFormat> receivedTelephoneEvents();
    void receiveTelephoneEvents(std::vector<TelephoneEventFormat> formats);
    void linkIncomingPad(GstPad* pad);
    void buildDecoding(GstBranch& branch);
};

// What the loop touches.
struct GstPeerConnection::Shared {
    ortane::EventLoop& loop;
    MediaLog log;
    std::shared_ptr<DeviceCatalog> devices;
    std::shared_ptr<Streaming> streaming;
    std::string name;
    std::string dtlsFingerprint;  // of the certificate we present; "" for GStreamer's own
    GstElementRef pipeline;
    GstElement* webrtc = nullptr;  // held by the pipeline, as are the elements below
    bool closed = false;
    std::vector<std::pair<gpointer, gulong>> signalHandlers;  // disconnected at shut-down

    std::function<void(ortane::IceConnectionState)> iceConnectionHandler;
    std::function<void(ortane::IceGatheringState)> gatheringHandler;
    std::function<void(const std::optional<ortane::IceCandidate>&)> candidateHandler;
    std::function<void(const ortane::TrackEvent&)> trackHandler;
    std::function<void(char)> telephoneEventHandler;

    MediaDirection localDirection = MediaDirection::sendrecv;
    MediaDirection remoteDirection = MediaDirection::sendrecv;
    std::optional<ortane::SessionDescription> remoteDescription;
    bool negotiated = false;
    // The telephone events our DTMF sender uses: what the peer's description takes, or none.
    std::optional<TelephoneEventFormat> sentEvents;
    // The peer's DTLS certificate is not the one its description names: no media, ever.
    bool peerCertificateRefused = false;
    GstWebRTCDTLSTransport* watchedTransport = nullptr;  // whose state is followed

    // The send branch, once a track was added.
    std::shared_ptr<ortane::MediaStreamTrack> localTrack;
    GstElement* sendVolume = nullptr;
    GstElement* opusPayloader = nullptr;
    GstElement* dtmfSource = nullptr;
    GstElement* dtmfCaps = nullptr;
    GstElement* sendMux = nullptr;
    GstRef<GstWebRTCRTPTransceiver> transceiver;
    std::vector<std::shared_ptr<GstRtpSender>> senders;
    std::vector<std::shared_ptr<ortane::MediaStream>> localStreams;

    std::shared_ptr<ortane::MediaStreamTrack> remoteTrack;
    std::shared_ptr<ortane::MediaStream> remoteStream;

    Shared(ortane::EventLoop& loop, MediaLog log) : loop(loop), log(std::move(log)) {}
    ~Shared();

    // A description webrtcbin wrote, naming the certificate we really present.
    std::string ours(std::string sdp) const {
        return dtlsFingerprint.empty() ? sdp : withFingerprint(sdp, dtlsFingerprint);
    }
    void applyDirections();
    void watchDtlsTransport();
    void checkPeerCertificate(const std::string& pem);
    void adoptOfferedPayloads(const std::string& sdp);
    void applySentEvents();
    void announceRemoteTrack();
    void adoptSendPath(const std::shared_ptr<ortane::MediaStreamTrack>& track,
                       const CaptureBranch& capture,
                       GstRef<GstWebRTCRTPTransceiver> sendingTransceiver);
    void shutDown();
};

namespace {

using Shared = GstPeerConnection::Shared;
using Streaming = GstPeerConnection::Streaming;

// The result of a webrtcbin promise, carried to the loop.
struct PromiseReply {
    std::shared_ptr<GstStructure> structure;  // a copy; may be null
    std::optional<std::string> error;
};

struct PromiseContext {
    ortane::EventLoop* loop;
    std::weak_ptr<Shared> shared;
    std::function<void(Shared*, PromiseReply)> onReply;
};

void promiseChanged(GstPromise* promise, gpointer data) {
    auto* context = static_cast<PromiseContext*>(data);
    PromiseReply reply;
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        reply.error = "The media engine dropped the request";
    } else if (const GstStructure* structure = gst_promise_get_reply(promise)) {
        GError* error = nullptr;
        if (gst_structure_has_field(structure, "error") &&
            gst_structure_get(structure, "error", G_TYPE_ERROR, &error, nullptr) &&
            error != nullptr) {
            reply.error = error->message;
            g_error_free(error);
        } else {
            reply.structure.reset(gst_structure_copy(structure), gst_structure_free);
        }
    }
    context->loop->post([shared = context->shared, onReply = std::move(context->onReply),
                         reply = std::move(reply)]() mutable {
        auto alive = shared.lock();
        onReply(alive && !alive->closed ? alive.get() : nullptr, std::move(reply));
    });
}

// A promise whose reply runs `onReply` on the loop, with null for a connection closed meanwhile.
GstRef<GstPromise> loopPromise(Shared& shared, const std::shared_ptr<Shared>& owner,
                               std::function<void(Shared*, PromiseReply)> onReply) {
    auto* context = new PromiseContext{&shared.loop, owner, std::move(onReply)};
    return GstRef<GstPromise>::adopt(gst_promise_new_with_change_func(
        promiseChanged, context, [](gpointer data) { delete static_cast<PromiseContext*>(data); }));
}

void postClosed(ortane::EventLoop& loop, ortane::MediaDone done) {
    loop.post([done = std::move(done)] { done(MediaError{kClosedText}); });
}

template <typename Value>
void postClosed(ortane::EventLoop& loop, ortane::MediaCallback<Value> done) {
    loop.post([done = std::move(done)] { done(MediaError{kClosedText}); });
}

// Signal connections hold the streaming state alive until webrtcbin lets go of them.
gpointer streamingRef(const std::shared_ptr<Streaming>& streaming) {
    return new std::shared_ptr<Streaming>(streaming);
}

void streamingUnref(gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<Streaming>*>(data);
}

Streaming& streamingOf(gpointer data) {
    return **static_cast<std::shared_ptr<Streaming>*>(data);
}

void onIceCandidate(GstElement*, guint mlineIndex, gchar* candidate, gpointer data) {
    ortane::IceCandidate found{candidate != nullptr ? candidate : "", "",
                               static_cast<int>(mlineIndex)};
    streamingOf(data).post([found](Shared& shared) {
        if (shared.candidateHandler) {
            shared.candidateHandler(found);
        }
    });
}

void onGatheringState(GObject* webrtc, GParamSpec*, gpointer data) {
    GstWebRTCICEGatheringState state;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    streamingOf(data).post([state = iceGatheringStateOf(state)](Shared& shared) {
        if (shared.gatheringHandler) {
            shared.gatheringHandler(state);
        }
        if (state == ortane::IceGatheringState::complete && shared.candidateHandler) {
            shared.candidateHandler(std::nullopt);
        }
    });
}

void onIceConnectionState(GObject* webrtc, GParamSpec*, gpointer data) {
    GstWebRTCICEConnectionState state;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    auto& streaming = streamingOf(data);
    streaming.log.debug(std::string("ICE connection state ") +
                        std::string(ortane::toString(iceConnectionStateOf(state))));
    streaming.post([state = iceConnectionStateOf(state)](Shared& shared) {
        if (shared.iceConnectionHandler) {
            shared.iceConnectionHandler(state);
        }
    });
}

// Once DTLS is up, the peer's certificate goes to the loop to be checked against its description
// (webrtcbin never compares them).
void onDtlsState(GObject* transport, GParamSpec*, gpointer data) {
    GstWebRTCDTLSTransportState state = GST_WEBRTC_DTLS_TRANSPORT_STATE_NEW;
    g_object_get(transport, "state", &state, nullptr);
    if (state != GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED) {
        return;
    }
    gchar* pem = nullptr;
    g_object_get(transport, "remote-certificate", &pem, nullptr);
    streamingOf(data).post([pem = pem == nullptr ? std::string() : takeString(pem)](
                               Shared& shared) { shared.checkPeerCertificate(pem); });
}

void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC) {
        streamingOf(data).linkIncomingPad(pad);
    }
}

// webrtcbin's rtpbin knows only the codecs of the transceiver; telephone events need their own
// payload map to be received.
GstCaps* onRequestPtMap(GstElement*, guint, guint payload, gpointer data) {
    for (const auto& format : streamingOf(data).receivedTelephoneEvents()) {
        if (static_cast<int>(payload) == format.payloadType) {
            return telephoneEventCaps(format.payloadType, format.clockRate)
                .release();  // the caller's
        }
    }
    return nullptr;
}

GstBusSyncReply onBusMessage(GstBus*, GstMessage* dropped, gpointer data) {
    // A handler that drops a message owns it.
    const auto message = GstMessageRef::adopt(dropped);
    auto& streaming = streamingOf(data);
    switch (GST_MESSAGE_TYPE(message.get())) {
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gchar* details = nullptr;
            gst_message_parse_error(message.get(), &error, &details);
            streaming.log.error(std::string("Media pipeline error: ") +
                                (error != nullptr ? error->message : "unknown") + " (" +
                                takeString(details) + ")");
            g_clear_error(&error);
            break;
        }
        case GST_MESSAGE_WARNING: {
            GError* warning = nullptr;
            gst_message_parse_warning(message.get(), &warning, nullptr);
            streaming.log.warning(std::string("Media pipeline warning: ") +
                                  (warning != nullptr ? warning->message : "unknown"));
            g_clear_error(&warning);
            break;
        }
        case GST_MESSAGE_ELEMENT: {
            const GstStructure* structure = gst_message_get_structure(message.get());
            int number = -1;
            gboolean start = TRUE;
            if (structure != nullptr && gst_structure_has_name(structure, "dtmf-event") &&
                gst_structure_get_int(structure, "number", &number)) {
                if (gst_structure_has_field(structure, "start")) {
                    gst_structure_get_boolean(structure, "start", &start);
                }
                const char tone = toneOfEventCode(number);
                if (start && tone != '\0') {
                    streaming.post([tone](Shared& shared) {
                        if (shared.telephoneEventHandler) {
                            shared.telephoneEventHandler(tone);
                        }
                    });
                }
            }
            break;
        }
        default:
            break;
    }
    return GST_BUS_DROP;
}

GstPadProbeReturn countDecoded(GstPad*, GstPadProbeInfo*, gpointer data) {
    ++static_cast<Streaming*>(data)->decodedBuffers;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn countNegotiations(GstPad*, GstPadProbeInfo* info, gpointer data) {
    if (GST_QUERY_TYPE(GST_PAD_PROBE_INFO_QUERY(info)) == GST_QUERY_ALLOCATION) {
        ++static_cast<Streaming*>(data)->decoderNegotiations;
    }
    return GST_PAD_PROBE_OK;
}

// Sets a boolean property only when it changes: some elements act on every write.
void setFlag(GstElement* element, const char* property, bool value) {
    gboolean current = FALSE;
    g_object_get(element, property, &current, nullptr);
    if ((current != FALSE) != value) {
        g_object_set(element, property, value ? TRUE : FALSE, nullptr);
    }
}

GstPadProbeReturn measureCapture(GstPad*, GstPadProbeInfo* info, gpointer data) {
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
        static_cast<Streaming*>(data)->captureLevel = peakLevel(buffer);
    }
    return GST_PAD_PROBE_OK;
}

// rtpdtmfmux hands on the caps of whichever input spoke last, and webrtcbin builds its offer from
// the caps it received or, before any, from the caps it is told: it must only ever see Opus.
GstPadProbeReturn keepOpusCaps(GstPad*, GstPadProbeInfo* info, gpointer data) {
    if (GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
        (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_QUERY_UPSTREAM) != 0 &&
        GST_QUERY_TYPE(query) == GST_QUERY_CAPS) {
        // Both codecs, under the one SSRC the mux sends with, so that what webrtcbin offers
        // matches what it is sent.
        const auto& streaming = *static_cast<const Streaming*>(data);
        const auto codecs =
            codecPreferences(streaming.opusPayload, streaming.telephoneEventPayload);
        for (guint i = 0; i < gst_caps_get_size(codecs.get()); ++i) {
            gst_structure_set(gst_caps_get_structure(codecs.get(), i), "ssrc", G_TYPE_UINT,
                              streaming.ssrc.load(), nullptr);
        }
        GstCaps* filter = nullptr;
        gst_query_parse_caps(query, &filter);
        const auto result = filter != nullptr ? GstCapsRef::adopt(gst_caps_intersect_full(
                                                    filter, codecs.get(), GST_CAPS_INTERSECT_FIRST))
                                              : codecs;
        gst_query_set_caps_result(query, result.get());
        return GST_PAD_PROBE_HANDLED;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) == 0 ||
        GST_EVENT_TYPE(event) != GST_EVENT_CAPS) {
        return GST_PAD_PROBE_OK;
    }
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure* structure = caps != nullptr ? gst_caps_get_structure(caps, 0) : nullptr;
    const char* encoding =
        structure != nullptr ? gst_structure_get_string(structure, "encoding-name") : nullptr;
    if (encoding == nullptr) {
        return GST_PAD_PROBE_OK;
    }
    if (g_ascii_strcasecmp(encoding, "OPUS") != 0) {
        return GST_PAD_PROBE_DROP;
    }
    // webrtcbin answers with what both the offer and these caps allow. The payload type the
    // payloader had before an offer named another (it takes a new one only with its next
    // buffer, after the answer) and its own stereo hint are no part of that choice: without
    // them here, an offer of Opus under another payload type is not answered with the audio
    // refused.
    if (gst_structure_has_field(structure, "payload") ||
        gst_structure_has_field(structure, "sprop-stereo")) {
        const auto trimmed = GstCapsRef::adopt(gst_caps_copy(caps));
        gst_structure_remove_fields(gst_caps_get_structure(trimmed.get(), 0), "payload",
                                    "sprop-stereo", nullptr);
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(trimmed.get());
    }
    return GST_PAD_PROBE_OK;
}

// rtpdtmfmux wants every input at one clock rate, while telephone events at 8 kHz beside Opus at
// 48 kHz keep their own (each payload type's clock times its packets). On the mux's input for
// events, its caps questions are answered without the clock: the events' caps filter alone
// decides their format, and the audio's caps stay as if no events were there.
GstPadProbeReturn keepOwnEventClock(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) == GST_QUERY_ACCEPT_CAPS) {
        gst_query_set_accept_caps_result(query, TRUE);
        return GST_PAD_PROBE_HANDLED;
    }
    if (GST_QUERY_TYPE(query) != GST_QUERY_CAPS) {
        return GST_PAD_PROBE_OK;
    }
    GstCaps* filter = nullptr;
    gst_query_parse_caps(query, &filter);
    const auto any = GstCapsRef::adopt(gst_caps_new_empty_simple("application/x-rtp"));
    gst_query_set_caps_result(query, filter != nullptr ? filter : any.get());
    return GST_PAD_PROBE_HANDLED;
}

}  // namespace

void Streaming::post(std::function<void(Shared&)> task) {
    loop->post([shared = this->shared, task = std::move(task)] {
        if (auto alive = shared.lock(); alive && !alive->closed) {
            task(*alive);
        }
    });
}

std::vector<TelephoneEventFormat> Streaming::receivedTelephoneEvents() {
    const std::lock_guard lock(receivedEventsLock);
    return receivedEvents;
}

void Streaming::receiveTelephoneEvents(std::vector<TelephoneEventFormat> formats) {
    const std::lock_guard lock(receivedEventsLock);
    receivedEvents = std::move(formats);
}

namespace {

// The encoding name of what a pad of webrtcbin carries, or "".
std::string encodingOf(GstPad* pad) {
    auto caps = GstCapsRef::adopt(gst_pad_get_current_caps(pad));
    if (!caps) {
        caps = GstCapsRef::adopt(gst_pad_query_caps(pad, nullptr));
    }
    const GstStructure* structure =
        caps && !gst_caps_is_empty(caps.get()) ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    const char* encoding =
        structure != nullptr ? gst_structure_get_string(structure, "encoding-name") : nullptr;
    return encoding != nullptr ? encoding : "";
}

bool isEncoding(const std::string& encoding, const char* name) {
    return g_ascii_strcasecmp(encoding.c_str(), name) == 0;
}

// A sink that takes what it is given and shows nothing.
GstElement* discardingSink(ElementCensus& census) {
    GstElement* sink = census.make("fakesink");
    if (sink != nullptr) {
        g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
    }
    return sink;
}

}  // namespace

// Received Opus to playback: depay ! opusdec ! audioconvert ! audioresample ! caps ! queue.
void Streaming::buildDecoding(GstBranch& branch) {
    GstElement* depay = census.make("rtpopusdepay");
    GstElement* decoder = census.make("opusdec");
    GstElement* convert = census.make("audioconvert");
    GstElement* resample = census.make("audioresample");
    GstElement* format = capsFilter(census, rawAudioCaps());
    GstElement* queue = census.make("queue");
    branch.add({depay, decoder, convert, resample, format, queue});
    if (branch.failure()) {
        return;
    }
    // A stalled output drops old audio rather than backing up into webrtcbin.
    g_object_set(queue, "leaky", 2 /* downstream */, nullptr);
    branch.chain({depay, decoder, convert, resample, format, queue});
    branch.exposeSink(depay);
    branch.exposeSource(queue);
    const auto decoded = GstPadRef::adopt(gst_element_get_static_pad(decoder, "src"));
    gst_pad_add_probe(decoded.get(), GST_PAD_PROBE_TYPE_BUFFER, countDecoded, this, nullptr);
    gst_pad_add_probe(decoded.get(), GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, countNegotiations, this,
                      nullptr);
    playback.attach(decoded.get());  // after the count: decoding goes on while playback is shut
}

// Runs on GStreamer's thread when webrtcbin has a new stream from the peer: builds the branch
// that takes it, whole, then joins it to the running pipeline. A failure is logged and leaves
// the pipeline as it was.
void Streaming::linkIncomingPad(GstPad* pad) {
    const std::string encoding = encodingOf(pad);
    GstBranch branch(census);
    GstPadRef mixerInput;
    if (isEncoding(encoding, "OPUS")) {
        buildDecoding(branch);
        mixerInput = GstPadRef::adopt(gst_element_request_pad_simple(mixer, "sink_%u"));
    } else if (isEncoding(encoding, "TELEPHONE-EVENT")) {
        // The depayloader posts each event on the bus; what it outputs is not needed.
        GstElement* depay = census.make("rtpdtmfdepay");
        GstElement* sink = discardingSink(census);
        branch.add({depay, sink});
        branch.chain({depay, sink});
        branch.exposeSink(depay);
    } else {
        log.warning("Media from the peer in an unexpected format (" + encoding + ") is discarded");
        GstElement* sink = discardingSink(census);
        branch.add({sink});
        branch.exposeSink(sink);
    }
    if (isEncoding(encoding, "OPUS") && !mixerInput) {
        log.error("Could not link the received OPUS media: the mixer has no free input");
        return;
    }
    if (const auto failure = branch.attach(pipeline, pad, mixerInput.get())) {
        if (mixerInput) {
            gst_element_release_request_pad(mixer, mixerInput.get());
        }
        log.error("Could not link the received " + encoding + " media: " + *failure);
        return;
    }
    if (isEncoding(encoding, "OPUS")) {
        post([](Shared& shared) { shared.announceRemoteTrack(); });
    }
}

void Shared::announceRemoteTrack() {
    if (!remoteTrack) {
        remoteTrack = std::make_shared<ortane::MediaStreamTrack>("remote-audio-" + name, "audio",
                                                                 "Remote audio");
        remoteStream = std::make_shared<ortane::MediaStream>("remote-" + name);
        remoteStream->addTrack(remoteTrack);
        remoteTrack->setChangeListener([weak = streaming->shared] {
            if (auto alive = weak.lock()) {
                alive->applyDirections();
            }
        });
    }
    if (trackHandler) {
        trackHandler({remoteTrack, {remoteStream}});
    }
}

Shared::~Shared() {
    shutDown();
}

void Shared::shutDown() {
    // A sender may outlive the connection; from here on it sends nothing.
    for (const auto& sender : senders) {
        sender->shutDown();
    }
    if (!pipeline) {
        return;
    }
    if (localTrack) {
        localTrack->setChangeListener({});
    }
    if (remoteTrack) {
        remoteTrack->setChangeListener({});
    }
    // Nothing reaches the loop from here on, even while webrtcbin winds down.
    for (const auto& [instance, id] : signalHandlers) {
        g_signal_handler_disconnect(instance, id);
    }
    signalHandlers.clear();
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    const auto bus = GstRef<GstBus>::adopt(gst_element_get_bus(pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    transceiver.reset();
    sendVolume = nullptr;
    opusPayloader = nullptr;
    dtmfSource = nullptr;
    dtmfCaps = nullptr;
    sendMux = nullptr;
    watchedTransport = nullptr;
    webrtc = nullptr;
    pipeline.reset();
}

void Shared::applyDirections() {
    if (!pipeline) {
        return;
    }
    const bool sending = mayFlowToPeer(localDirection, remoteDirection) && !peerCertificateRefused;
    const bool playing = mayFlowFromPeer(localDirection, remoteDirection) &&
                         (!remoteTrack || remoteTrack->enabled()) && !peerCertificateRefused;
    // Every offer and answer comes through here; what did not change must stay untouched.
    streaming->sending.setOpen(sending);
    streaming->playback.setOpen(playing);
    if (sendVolume != nullptr) {
        const bool silent = !localTrack || !localTrack->enabled() ||
                            localTrack->readyState() == ortane::MediaStreamTrack::ReadyState::ended;
        setFlag(sendVolume, "mute", silent);
    }
}

// webrtcbin gives the sender its DTLS transport while it takes a description.
void Shared::watchDtlsTransport() {
    if (watchedTransport != nullptr || !transceiver) {
        return;
    }
    GstWebRTCRTPSender* foundSender = nullptr;
    g_object_get(transceiver.get(), "sender", &foundSender, nullptr);
    const auto sender = GstRef<GstWebRTCRTPSender>::adopt(foundSender);
    GstWebRTCDTLSTransport* foundTransport = nullptr;
    if (sender) {
        g_object_get(sender.get(), "transport", &foundTransport, nullptr);
    }
    const auto transport = GstRef<GstWebRTCDTLSTransport>::adopt(foundTransport);
    if (!transport) {
        return;
    }
    // Held by the sender as long as the pipeline lives; the handler goes at shut-down.
    watchedTransport = transport.get();
    signalHandlers.emplace_back(
        watchedTransport,
        g_signal_connect_data(watchedTransport, "notify::state", G_CALLBACK(onDtlsState),
                              streamingRef(streaming), streamingUnref, GConnectFlags{}));
    onDtlsState(G_OBJECT(watchedTransport), nullptr, streaming.get());
}

void Shared::checkPeerCertificate(const std::string& pem) {
    if (!remoteDescription || peerCertificateRefused) {
        return;
    }
    const std::vector<std::string> named = sha256Fingerprints(remoteDescription->sdp);
    if (named.empty()) {
        log.warning(
            "The peer's description names no SHA-256 fingerprint; its DTLS certificate "
            "is not checked");
        return;
    }
    const std::string presented = nembra::dtlsFingerprint(pem);
    const auto matches = [&](const std::string& fingerprint) {
        return !presented.empty() &&
               ortane::lowerCaseAscii(fingerprint) == ortane::lowerCaseAscii(presented);
    };
    if (std::ranges::any_of(named, matches)) {
        return;
    }
    log.error("The peer's DTLS certificate is not the one its description names: no media");
    peerCertificateRefused = true;
    applyDirections();
    if (iceConnectionHandler) {
        iceConnectionHandler(ortane::IceConnectionState::failed);
    }
}

void Shared::adoptOfferedPayloads(const std::string& sdp) {
    const auto opus = audioPayloadType(sdp, "opus", 48000);
    const auto telephoneEvent = audioPayloadType(sdp, "telephone-event", kWideTelephoneEventRate);
    if (!opus || !transceiver) {
        return;
    }
    g_object_set(opusPayloader, "pt", *opus, nullptr);
    streaming->opusPayload = *opus;
    if (telephoneEvent) {
        streaming->telephoneEventPayload = *telephoneEvent;
    }
    g_object_set(transceiver.get(), "codec-preferences",
                 codecPreferences(*opus, telephoneEvent).get(), nullptr);
}

// rtpdtmfsrc takes the payload type and the clock of its events from the caps after it: events
// at 8 kHz carry their timestamp and duration in 8 kHz units, whatever the clock of the audio.
void Shared::applySentEvents() {
    if (dtmfSource == nullptr || !sentEvents) {
        return;
    }
    g_object_set(dtmfSource, "pt", sentEvents->payloadType, nullptr);
    g_object_set(dtmfCaps, "caps",
                 telephoneEventCaps(sentEvents->payloadType, sentEvents->clockRate).get(), nullptr);
}

// --- construction

namespace {

// The first element the connection needs that is not installed, or none.
std::optional<std::string> missingElement() {
    for (const char* factory : kRequiredElements) {
        if (!GstRef<GstElementFactory>::adopt(gst_element_factory_find(factory))) {
            return factory;
        }
    }
    return std::nullopt;
}

// The bundle and transport policy and the STUN and TURN servers of `configuration`.
void configureIce(GstElement* webrtc, const ortane::RtcConfiguration& configuration,
                  const MediaLog& log) {
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    if (configuration.iceTransportPolicy == "relay") {
        g_object_set(webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY,
                     nullptr);
    }
    bool stunSet = false;
    for (const auto& server : configuration.iceServers) {
        for (const auto& url : server.urls) {
            const auto converted = webrtcBinIceUrl(url, server);
            if (converted.starts_with("stun://") && !stunSet) {
                g_object_set(webrtc, "stun-server", converted.c_str(), nullptr);
                stunSet = true;
            } else if (converted.starts_with("turn")) {
                gboolean added = FALSE;
                g_signal_emit_by_name(webrtc, "add-turn-server", converted.c_str(), &added);
            } else if (converted.empty()) {
                log.warning("Ignoring an ICE server URL this engine cannot use");
            }
        }
    }
}

// How much received audio the jitter buffer holds before playing it: webrtcbin's default of
// 200 ms was most of the wait for a call's first sound. 50 ms covers the jitter of a good
// network path; packets later than that are dropped and concealed by the decoder.
constexpr guint kJitterBufferLatencyMs = 50;

// The libnice agent under webrtcbin's ICE object, for settings webrtcbin does not expose.
using NiceAgentRef = std::unique_ptr<NiceAgent, void (*)(gpointer)>;

NiceAgentRef niceAgentOf(GstElement* webrtc) {
    GstWebRTCICE* found = nullptr;
    g_object_get(webrtc, "ice-agent", &found, nullptr);
    const auto ice = GstRef<GstWebRTCICE>::adopt(found);
    NiceAgent* agent = nullptr;
    if (ice) {
        g_object_get(ice.get(), "agent", &agent, nullptr);
    }
    return NiceAgentRef(agent, g_object_unref);
}

// Gathering without UPnP port mapping: its discovery waits about 200 ms for an answer that a
// desktop softphone does not need (STUN and TURN give the outside addresses). Host, STUN and
// TURN candidates are still gathered.
void gatherWithoutUpnp(GstElement* webrtc) {
    if (const auto agent = niceAgentOf(webrtc)) {
        g_object_set(agent.get(), "upnp", FALSE, nullptr);
    }
}

// The pause between two connectivity checks: libnice's default is 20 ms, RFC 8445 allows down
// to 5 ms. A call's ICE needs an ordinary check and then a nominating one, each behind a pause,
// so at 20 ms checking alone took about 60 ms of every set-up (16 ms at 5 ms, on loopback).
constexpr guint kCheckPacingMs = 5;

void checkPairsQuickly(GstElement* webrtc) {
    if (const auto agent = niceAgentOf(webrtc)) {
        g_object_set(agent.get(), "stun-pacing-timer", kCheckPacingMs, nullptr);
    }
}

// The name under which a DTLS connection made with our certificate is shared by its two
// elements; "" when `id` is one already.
std::string ownConnectionId(const gchar* id) {
    constexpr std::string_view kSuffix = "/own-certificate";
    if (id == nullptr || std::string_view(id).ends_with(kSuffix)) {
        return "";
    }
    return std::string(id) + std::string(kSuffix);
}

// Names the element's DTLS connection anew with the suffix above.
void renameConnection(GstElement* element) {
    gchar* id = nullptr;
    g_object_get(element, "connection-id", &id, nullptr);
    const std::string renamed = ownConnectionId(id);
    g_free(id);
    if (!renamed.empty()) {
        g_object_set(element, "connection-id", renamed.c_str(), nullptr);
    }
}

// webrtcbin makes its DTLS elements when it first needs a transport, in the middle of making an
// offer or answer, and reads the certificate's fingerprint from them right after. The decoder
// made its DTLS connection with GStreamer's own certificate as soon as webrtcbin named it,
// before this signal, so a new certificate alone would show in the description's fingerprint
// but not on the wire: after the certificate, both elements of the transport move to a new
// connection name, which makes the connection anew with it.
void onDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory == nullptr) {
        return;
    }
    const std::string_view name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
    if (name == "dtlssrtpdec") {
        const auto& pem = *static_cast<const std::shared_ptr<const std::string>*>(data);
        g_object_set(element, "pem", pem->c_str(), nullptr);
        renameConnection(element);
    } else if (name == "dtlssrtpenc") {
        renameConnection(element);
    }
}

// Every DTLS transport of the connection presents `pem` instead of GStreamer's default.
void presentCertificate(GstElement* webrtc, const std::shared_ptr<const std::string>& pem) {
    if (!pem || pem->empty()) {
        return;
    }
    g_signal_connect_data(
        webrtc, "deep-element-added", G_CALLBACK(onDeepElementAdded),
        new std::shared_ptr<const std::string>(pem),
        [](gpointer data, GClosure*) {
            delete static_cast<std::shared_ptr<const std::string>*>(data);
        },
        GConnectFlags{});
}

// Gathers candidates on one address only, over UDP (tests and benchmarks).
void gatherOnAddressOnly(GstElement* webrtc, const std::string& address) {
    GstWebRTCICE* found = nullptr;
    g_object_get(webrtc, "ice-agent", &found, nullptr);
    const auto ice = GstRef<GstWebRTCICE>::adopt(found);
    if (!ice) {
        return;
    }
    g_object_set(ice.get(), "ice-tcp", FALSE, nullptr);
    if (const auto agent = niceAgentOf(webrtc)) {
        NiceAddress only;
        nice_address_init(&only);
        nice_address_set_from_string(&only, address.c_str());
        nice_agent_add_local_address(agent.get(), &only);
    }
}

// The mixer's output: each buffer it makes waits for its whole length, so short ones.
constexpr guint64 kFrameNs = 10 * GST_MSECOND;

// Playback: audiomixer ! caps ! webrtcechoprobe ! audioconvert ! audioresample ! sink, in the
// pipeline before it starts. The mixer has no source of its own: it starts with the peer's
// first audio and, its input being live, fills gaps (hold, lost packets) with silence in 10 ms
// buffers, which keeps the echo probe fed without a silent source and its thread. Its output
// starts at the time of that first audio: started at the pipeline's start instead, it put out
// gaps where the first words of an answered call were, up to 3 s of them (bench/voice).
// Returns the mixer that each received stream joins.
ortane::MediaResult<GstElement*> buildOutput(GstElement* pipeline, ElementCensus& census,
                                             const DeviceCatalog& devices,
                                             const std::string& name) {
    GstElement* mixer = census.make("audiomixer");
    GstElement* format = capsFilter(census, rawAudioCaps());
    const auto probeName = "nembra-echo-probe-" + name;
    GstElement* probe = census.make("webrtcechoprobe", probeName.c_str());
    GstElement* convert = census.make("audioconvert");
    GstElement* resample = census.make("audioresample");
    GstElement* sink = devices.makeSink(census);
    bool made = true;
    for (GstElement* element : {mixer, format, probe, convert, resample, sink}) {
        // Each made element goes in, so that the pipeline frees it should another fail.
        if (element == nullptr || !gst_bin_add(GST_BIN(pipeline), element)) {
            made = false;
        }
    }
    if (!made || !gst_element_link_many(mixer, format, probe, convert, resample, sink, nullptr)) {
        return MediaError{"Could not build the playback path"};
    }
    g_object_set(mixer, "output-buffer-duration", kFrameNs, "start-time-selection", 1 /* first */,
                 nullptr);
    return mixer;
}

// The webrtcbin signals and the bus, each reaching the streaming state through a reference of
// its own; the signal connections are kept to be cut at shut-down.
void connectSignals(Shared& shared, const std::shared_ptr<Streaming>& streaming) {
    const auto connect = [&](gpointer instance, const char* signal, GCallback handler) {
        shared.signalHandlers.emplace_back(
            instance, g_signal_connect_data(instance, signal, handler, streamingRef(streaming),
                                            streamingUnref, GConnectFlags{}));
    };
    connect(shared.webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate));
    connect(shared.webrtc, "notify::ice-gathering-state", G_CALLBACK(onGatheringState));
    connect(shared.webrtc, "notify::ice-connection-state", G_CALLBACK(onIceConnectionState));
    connect(shared.webrtc, "pad-added", G_CALLBACK(onPadAdded));
    if (const auto rtpbin =
            GstElementRef::adopt(gst_bin_get_by_name(GST_BIN(shared.webrtc), "rtpbin"))) {
        connect(rtpbin.get(), "request-pt-map", G_CALLBACK(onRequestPtMap));
    } else {
        shared.log.warning("webrtcbin has no rtpbin; received telephone events are not decoded");
    }
    const auto bus = GstRef<GstBus>::adopt(gst_element_get_bus(shared.pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), onBusMessage, streamingRef(streaming),
                             [](gpointer data) { streamingUnref(data, nullptr); });
}

}  // namespace

ortane::MediaResult<std::unique_ptr<GstPeerConnection>> GstPeerConnection::create(
    const ortane::RtcConfiguration& configuration, Setup setup) {
    if (const auto missing = missingElement()) {
        return MediaError{"The GStreamer element " + *missing + " is not installed"};
    }
    auto shared = std::make_shared<Shared>(setup.loop, setup.log);
    shared->devices = setup.devices;
    shared->name = setup.name;
    auto streaming = std::make_shared<Streaming>();
    streaming->loop = &setup.loop;
    streaming->shared = shared;
    streaming->census = setup.census;
    streaming->log = setup.log;
    shared->streaming = streaming;
    auto& census = streaming->census;

    shared->pipeline = GstElementRef::adopt(census.adopt(gst_pipeline_new(nullptr)));
    GstElement* pipeline = shared->pipeline.get();
    shared->webrtc = census.make("webrtcbin");
    if (shared->webrtc == nullptr || !gst_bin_add(GST_BIN(pipeline), shared->webrtc)) {
        shared->pipeline.reset();
        return MediaError{"Could not make the WebRTC element"};
    }
    streaming->pipeline = pipeline;
    configureIce(shared->webrtc, configuration, setup.log);
    gatherWithoutUpnp(shared->webrtc);
    checkPairsQuickly(shared->webrtc);
    g_object_set(shared->webrtc, "latency", kJitterBufferLatencyMs, nullptr);
    presentCertificate(shared->webrtc, setup.dtlsCertificate);
    if (setup.dtlsCertificate && !setup.dtlsCertificate->empty()) {
        shared->dtlsFingerprint = setup.dtlsFingerprint;
    }
    if (!setup.onlyCandidateAddress.empty()) {
        gatherOnAddressOnly(shared->webrtc, setup.onlyCandidateAddress);
    }
    auto mixer = buildOutput(pipeline, census, *setup.devices, setup.name);
    if (!mixer.ok()) {
        shared->pipeline.reset();
        return mixer.error();
    }
    streaming->mixer = mixer.value();
    connectSignals(*shared, streaming);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        return MediaError{"The media pipeline did not start"};
    }
    return std::unique_ptr<GstPeerConnection>(new GstPeerConnection(std::move(shared)));
}

GstPeerConnection::GstPeerConnection(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

GstPeerConnection::~GstPeerConnection() = default;

// --- handlers and state

void GstPeerConnection::setIceConnectionStateHandler(
    std::function<void(ortane::IceConnectionState)> handler) {
    shared_->iceConnectionHandler = std::move(handler);
}

void GstPeerConnection::setIceGatheringStateHandler(
    std::function<void(ortane::IceGatheringState)> handler) {
    shared_->gatheringHandler = std::move(handler);
}

void GstPeerConnection::setIceCandidateHandler(
    std::function<void(const std::optional<ortane::IceCandidate>&)> handler) {
    shared_->candidateHandler = std::move(handler);
}

void GstPeerConnection::setTrackHandler(std::function<void(const ortane::TrackEvent&)> handler) {
    shared_->trackHandler = std::move(handler);
}

void GstPeerConnection::setTelephoneEventHandler(std::function<void(char)> handler) {
    shared_->telephoneEventHandler = std::move(handler);
}

ortane::IceConnectionState GstPeerConnection::iceConnectionState() const {
    if (shared_->closed) {
        return ortane::IceConnectionState::closed;
    }
    GstWebRTCICEConnectionState state;
    g_object_get(shared_->webrtc, "ice-connection-state", &state, nullptr);
    return iceConnectionStateOf(state);
}

ortane::IceGatheringState GstPeerConnection::iceGatheringState() const {
    if (shared_->closed) {
        return ortane::IceGatheringState::complete;
    }
    GstWebRTCICEGatheringState state;
    g_object_get(shared_->webrtc, "ice-gathering-state", &state, nullptr);
    return iceGatheringStateOf(state);
}

ortane::SignalingState GstPeerConnection::signalingState() const {
    if (shared_->closed) {
        return ortane::SignalingState::closed;
    }
    GstWebRTCSignalingState state;
    g_object_get(shared_->webrtc, "signaling-state", &state, nullptr);
    return signalingStateOf(state);
}

std::optional<ortane::SessionDescription> GstPeerConnection::localDescription() const {
    if (shared_->closed) {
        return std::nullopt;
    }
    GstWebRTCSessionDescription* description = nullptr;
    g_object_get(shared_->webrtc, "local-description", &description, nullptr);
    if (description == nullptr) {
        return std::nullopt;
    }
    ortane::SessionDescription result;
    result.type = description->type == GST_WEBRTC_SDP_TYPE_OFFER ? ortane::SdpType::offer
                                                                 : ortane::SdpType::answer;
    result.sdp = shared_->ours(takeString(gst_sdp_message_as_text(description->sdp)));
    gst_webrtc_session_description_free(description);
    if (shared_->localDirection != MediaDirection::sendrecv) {
        result.sdp = withAudioDirection(result.sdp, shared_->localDirection);
    }
    return result;
}

std::optional<ortane::SessionDescription> GstPeerConnection::remoteDescription() const {
    return shared_->closed ? std::nullopt : shared_->remoteDescription;
}

// --- offer and answer

void GstPeerConnection::createOffer(const ortane::OfferAnswerOptions& options,
                                    ortane::MediaCallback<ortane::SessionDescription> done) {
    if (shared_->closed) {
        return postClosed(shared_->loop, std::move(done));
    }
    if (options.iceRestart && shared_->negotiated) {
        // webrtcbin keeps its ICE credentials whatever it is asked, so a "restarted" offer would
        // restart nothing; saying so lets the caller fall back.
        shared_->loop.post([done = std::move(done)] {
            done(MediaError{"ICE restart is not supported by this media engine"});
        });
        return;
    }
    const auto promise = loopPromise(
        *shared_, shared_, [done = std::move(done)](Shared* shared, PromiseReply reply) {
            if (shared == nullptr) {
                return done(MediaError{kClosedText});
            }
            GstWebRTCSessionDescription* offer = nullptr;
            if (reply.error || !reply.structure ||
                !gst_structure_get(reply.structure.get(), "offer",
                                   GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr)) {
                return done(MediaError{reply.error.value_or("No offer was made")});
            }
            ortane::SessionDescription result{
                ortane::SdpType::offer,
                shared->ours(takeString(gst_sdp_message_as_text(offer->sdp)))};
            gst_webrtc_session_description_free(offer);
            // webrtcbin offers only the codec the capture path is sending; DTMF rides beside it,
            // at both clocks, and a re-offer keeps the payload types already agreed.
            auto events = shared->streaming->receivedTelephoneEvents();
            std::ranges::copy(offeredTelephoneEvents(), std::back_inserter(events));
            result.sdp = withTelephoneEvents(result.sdp, events);
            done(std::move(result));
        });
    g_signal_emit_by_name(shared_->webrtc, "create-offer", nullptr, promise.get());
}

void GstPeerConnection::createAnswer(const ortane::OfferAnswerOptions&,
                                     ortane::MediaCallback<ortane::SessionDescription> done) {
    if (shared_->closed) {
        return postClosed(shared_->loop, std::move(done));
    }
    const auto promise = loopPromise(
        *shared_, shared_, [done = std::move(done)](Shared* shared, PromiseReply reply) {
            if (shared == nullptr) {
                return done(MediaError{kClosedText});
            }
            GstWebRTCSessionDescription* answer = nullptr;
            if (reply.error || !reply.structure ||
                !gst_structure_get(reply.structure.get(), "answer",
                                   GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr)) {
                return done(MediaError{reply.error.value_or("No answer was made")});
            }
            ortane::SessionDescription result{
                ortane::SdpType::answer,
                shared->ours(takeString(gst_sdp_message_as_text(answer->sdp)))};
            gst_webrtc_session_description_free(answer);
            // The telephone events of the offer, under its payload types.
            result.sdp =
                withTelephoneEvents(result.sdp, shared->streaming->receivedTelephoneEvents());
            // webrtcbin saw the offer as sendrecv; the answer says what the offer really asked.
            const auto direction = answerDirectionFor(shared->remoteDirection);
            if (direction != MediaDirection::sendrecv) {
                result.sdp = withAudioDirection(result.sdp, direction);
            }
            done(std::move(result));
        });
    g_signal_emit_by_name(shared_->webrtc, "create-answer", nullptr, promise.get());
}

namespace {

// `text` as webrtcbin takes it: parsed, with the audio direction left at sendrecv.
GstWebRTCSessionDescription* toWebRtcBin(const ortane::SessionDescription& description) {
    const auto text = withAudioDirection(description.sdp, MediaDirection::sendrecv);
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(text.c_str(), &message) != GST_SDP_OK) {
        return nullptr;
    }
    return gst_webrtc_session_description_new(sdpTypeOf(description.type), message);
}

}  // namespace

void GstPeerConnection::setLocalDescription(const ortane::SessionDescription& description,
                                            ortane::MediaDone done) {
    if (shared_->closed) {
        return postClosed(shared_->loop, std::move(done));
    }
    GstWebRTCSessionDescription* converted = toWebRtcBin(description);
    if (converted == nullptr) {
        shared_->loop.post([done = std::move(done)] { done(MediaError{"Unreadable SDP"}); });
        return;
    }
    const auto direction = audioDirection(description.sdp);
    const auto promise = loopPromise(
        *shared_, shared_, [done = std::move(done), direction](Shared* shared, PromiseReply reply) {
            if (shared == nullptr) {
                return done(MediaError{kClosedText});
            }
            if (reply.error) {
                return done(MediaError{*reply.error});
            }
            shared->localDirection = direction;
            shared->applyDirections();
            shared->watchDtlsTransport();
            done(std::nullopt);
        });
    g_signal_emit_by_name(shared_->webrtc, "set-local-description", converted, promise.get());
    gst_webrtc_session_description_free(converted);
}

void GstPeerConnection::setRemoteDescription(const ortane::SessionDescription& description,
                                             ortane::MediaDone done) {
    if (shared_->closed) {
        return postClosed(shared_->loop, std::move(done));
    }
    GstWebRTCSessionDescription* converted =
        toWebRtcBin({description.type, withoutStereoHints(description.sdp)});
    if (converted == nullptr) {
        shared_->loop.post([done = std::move(done)] { done(MediaError{"Unreadable SDP"}); });
        return;
    }
    if (description.type == ortane::SdpType::offer) {
        if (!shared_->negotiated) {
            shared_->adoptOfferedPayloads(description.sdp);
        }
        shared_->streaming->receiveTelephoneEvents(telephoneEventsOf(description.sdp));
    }
    const auto direction = audioDirection(description.sdp);
    const auto promise = loopPromise(
        *shared_, shared_,
        [done = std::move(done), direction, description](Shared* shared, PromiseReply reply) {
            if (shared == nullptr) {
                return done(MediaError{kClosedText});
            }
            if (reply.error) {
                return done(MediaError{*reply.error});
            }
            shared->remoteDescription = description;
            shared->remoteDirection = direction;
            shared->negotiated = true;
            shared->sentEvents = telephoneEventToSend(description.sdp);
            shared->applySentEvents();
            shared->applyDirections();
            shared->watchDtlsTransport();
            done(std::nullopt);
        });
    g_signal_emit_by_name(shared_->webrtc, "set-remote-description", converted, promise.get());
    gst_webrtc_session_description_free(converted);
}

void GstPeerConnection::addIceCandidate(const ortane::IceCandidate& candidate,
                                        ortane::MediaDone done) {
    if (shared_->closed) {
        return postClosed(shared_->loop, std::move(done));
    }
    auto text = candidate.candidate;
    if (text.starts_with("a=")) {
        text.erase(0, 2);
    }
    if (!text.empty()) {
        g_signal_emit_by_name(shared_->webrtc, "add-ice-candidate",
                              static_cast<guint>(candidate.sdpMLineIndex), text.c_str());
    }
    shared_->loop.post([done = std::move(done)] { done(std::nullopt); });
}

// --- tracks

namespace {

void buildCapture(CaptureBranch& capture, Streaming& streaming, const DeviceCatalog& devices,
                  const ortane::AudioTrackSettings& settings, const std::string& name) {
    auto& census = streaming.census;
    GstElement* source = devices.makeSource(settings.deviceId, census);
    if (source == nullptr) {
        return capture.branch.add({nullptr});
    }
    capture.sourceOpened = true;
    GstElement* convertIn = census.make("audioconvert");
    GstElement* resampleIn = census.make("audioresample");
    GstElement* format = capsFilter(census, rawAudioCaps());
    GstElement* dsp = census.make("webrtcdsp");
    capture.volume = census.make("volume");
    GstElement* convertOut = census.make("audioconvert");
    GstElement* encoder = census.make("opusenc");
    capture.payloader = census.make("rtpopuspay");
    capture.dtmfSource = census.make("rtpdtmfsrc");
    capture.dtmfCaps = capsFilter(census, telephoneEventCaps(kDefaultTelephoneEventPayload));
    capture.mux = census.make("rtpdtmfmux");
    auto& branch = capture.branch;
    branch.add({source, convertIn, resampleIn, format, dsp, capture.volume, convertOut, encoder,
                capture.payloader, capture.dtmfSource, capture.dtmfCaps, capture.mux});
    if (branch.failure()) {
        return;
    }
    const auto probeName = "nembra-echo-probe-" + name;
    g_object_set(dsp, "probe", probeName.c_str(), "echo-cancel",
                 settings.echoCancellation ? TRUE : FALSE, "noise-suppression",
                 settings.noiseSuppression ? TRUE : FALSE, "gain-control",
                 settings.autoGainControl ? TRUE : FALSE, nullptr);
    g_object_set(encoder, "audio-type", 2048 /* voice */, "bitrate", 32000, "inband-fec", TRUE,
                 nullptr);
    g_object_set(capture.payloader, "pt", kDefaultOpusPayload, nullptr);
    g_object_set(capture.dtmfSource, "pt", kDefaultTelephoneEventPayload, nullptr);
    streaming.ssrc = g_random_int();
    g_object_set(capture.mux, "ssrc", streaming.ssrc.load(), nullptr);
    branch.chain({source, convertIn, resampleIn, format, dsp, capture.volume, convertOut, encoder,
                  capture.payloader, capture.mux});
    branch.chain({capture.dtmfSource, capture.dtmfCaps, capture.mux});
    branch.exposeSource(capture.mux);
    if (branch.failure()) {
        return;
    }
    const auto measured = GstPadRef::adopt(gst_element_get_static_pad(capture.volume, "sink"));
    gst_pad_add_probe(measured.get(), GST_PAD_PROBE_TYPE_BUFFER, measureCapture, &streaming,
                      nullptr);
    const auto captured = GstPadRef::adopt(gst_element_get_static_pad(capture.volume, "src"));
    streaming.sending.attach(captured.get());
    const auto eventsOut = GstPadRef::adopt(gst_element_get_static_pad(capture.dtmfCaps, "src"));
    const auto eventsIn = GstPadRef::adopt(gst_pad_get_peer(eventsOut.get()));
    gst_pad_add_probe(eventsIn.get(),
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM |
                                                   GST_PAD_PROBE_TYPE_QUERY_UPSTREAM),
                      keepOwnEventClock, nullptr, nullptr);
    const auto muxOut = GstPadRef::adopt(gst_element_get_static_pad(capture.mux, "src"));
    gst_pad_add_probe(muxOut.get(),
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                   GST_PAD_PROBE_TYPE_QUERY_UPSTREAM),
                      keepOpusCaps, &streaming, nullptr);
}

}  // namespace

void GstPeerConnection::addTrack(std::shared_ptr<ortane::MediaStreamTrack> track,
                                 std::shared_ptr<ortane::MediaStream> stream,
                                 ortane::MediaCallback<std::shared_ptr<ortane::RtpSender>> done) {
    auto& shared = *shared_;
    if (shared.closed) {
        return postClosed(shared.loop, std::move(done));
    }
    const auto fail = [&](std::string text) {
        shared.loop.post([done = std::move(done), text] { done(MediaError{text}); });
    };
    if (track && track->kind() == "video") {
        return addVideoTrack(std::move(track), std::move(stream), std::move(done));
    }
    if (!track || track->kind() != "audio") {
        return fail("Only audio and video tracks can be sent");
    }
    if (shared.localTrack) {
        return fail("This connection already sends a track");
    }
    CaptureBranch capture(shared.streaming->census);
    buildCapture(capture, *shared.streaming, *shared.devices, track->settings(), shared.name);
    if (capture.branch.failure()) {
        shared.log.error("Could not build the capture path: " + *capture.branch.failure());
        return fail(capture.sourceOpened ? "Could not build the capture path"
                                         : "No audio source could be opened");
    }
    // A sending transceiver that offers Opus with telephone events.
    auto input = requestWebRtcInput(
        shared.webrtc, codecPreferences(kDefaultOpusPayload, kDefaultTelephoneEventPayload));
    if (!input) {
        return fail("Could not attach the capture path to the connection");
    }
    if (const auto failure =
            capture.branch.attach(shared.pipeline.get(), nullptr, input->pad.get())) {
        gst_element_release_request_pad(shared.webrtc, input->pad.get());
        shared.log.error("Could not attach the capture path: " + *failure);
        return fail("Could not attach the capture path to the connection");
    }
    shared.adoptSendPath(track, capture, std::move(input->transceiver));
    auto sender = std::make_shared<GstRtpSender>(
        track, std::make_unique<GstDtmfSender>(
                   shared.loop, GstElementRef::share(capture.dtmfSource),
                   [weak = std::weak_ptr<Shared>(shared_)] {
                       const auto alive = weak.lock();
                       return alive && alive->negotiated && alive->sentEvents.has_value();
                   }));
    shared.senders.push_back(sender);
    if (stream && std::find(shared.localStreams.begin(), shared.localStreams.end(), stream) ==
                      shared.localStreams.end()) {
        shared.localStreams.push_back(stream);
    }
    shared.loop.post(
        [done = std::move(done), sender] { done(std::shared_ptr<ortane::RtpSender>(sender)); });
}

void GstPeerConnection::addVideoTrack(
    std::shared_ptr<ortane::MediaStreamTrack> track, std::shared_ptr<ortane::MediaStream> stream,
    ortane::MediaCallback<std::shared_ptr<ortane::RtpSender>> done) {
    auto& shared = *shared_;
    if (const auto failure =
            attachVideoSend(shared.pipeline.get(), shared.webrtc, shared.streaming->census,
                            track->settings().deviceId)) {
        shared.log.error("Could not build the camera's send path: " + *failure);
        shared.loop.post(
            [done = std::move(done)] { done(MediaError{"The camera's picture cannot be sent"}); });
        return;
    }
    auto sender = std::make_shared<GstRtpSender>(std::move(track), nullptr);
    shared.senders.push_back(sender);
    if (stream && std::find(shared.localStreams.begin(), shared.localStreams.end(), stream) ==
                      shared.localStreams.end()) {
        shared.localStreams.push_back(stream);
    }
    shared.loop.post(
        [done = std::move(done), sender] { done(std::shared_ptr<ortane::RtpSender>(sender)); });
}

void Shared::adoptSendPath(const std::shared_ptr<ortane::MediaStreamTrack>& track,
                           const CaptureBranch& capture,
                           GstRef<GstWebRTCRTPTransceiver> sendingTransceiver) {
    localTrack = track;
    sendVolume = capture.volume;
    opusPayloader = capture.payloader;
    dtmfSource = capture.dtmfSource;
    dtmfCaps = capture.dtmfCaps;
    sendMux = capture.mux;
    transceiver = std::move(sendingTransceiver);
    applySentEvents();
    track->setChangeListener([weak = streaming->shared] {
        if (auto alive = weak.lock()) {
            alive->applyDirections();
        }
    });
    applyDirections();
}

std::vector<std::shared_ptr<ortane::RtpSender>> GstPeerConnection::senders() const {
    return {shared_->senders.begin(), shared_->senders.end()};
}

std::vector<std::shared_ptr<ortane::MediaStream>> GstPeerConnection::localStreams() const {
    return shared_->localStreams;
}

std::vector<std::shared_ptr<ortane::MediaStream>> GstPeerConnection::remoteStreams() const {
    if (!shared_->remoteStream) {
        return {};
    }
    return {shared_->remoteStream};
}

// --- statistics and end

void GstPeerConnection::getStats(ortane::MediaCallback<ortane::StatsReportList> done) {
    if (shared_->closed) {
        return postClosed(shared_->loop, std::move(done));
    }
    const auto promise = loopPromise(
        *shared_, shared_, [done = std::move(done)](Shared* shared, PromiseReply reply) {
            if (shared == nullptr) {
                return done(MediaError{kClosedText});
            }
            if (reply.error) {
                return done(MediaError{*reply.error});
            }
            auto reports = statsFromWebRtcBin(reply.structure.get());
            if (shared->localTrack) {
                ortane::StatsReport source;
                source.id = "media-source-" + shared->localTrack->id();
                source.type = "media-source";
                source.values["kind"] = std::string("audio");
                source.values["trackIdentifier"] = shared->localTrack->id();
                const double level = shared->streaming->captureLevel.load();
                if (level >= 0) {
                    source.values["audioLevel"] = level;
                }
                reports.push_back(std::move(source));
            }
            done(std::move(reports));
        });
    g_signal_emit_by_name(shared_->webrtc, "get-stats", nullptr, promise.get());
}

void GstPeerConnection::close(ortane::MediaDone done) {
    auto& shared = *shared_;
    if (!shared.closed) {
        shared.closed = true;
        shared.iceConnectionHandler = {};
        shared.gatheringHandler = {};
        shared.candidateHandler = {};
        shared.trackHandler = {};
        shared.telephoneEventHandler = {};
        shared.shutDown();
        // The pipeline's buffers are freed by now; what the call used goes back to the system.
        shared.loop.post(releaseFreedMemory);
    }
    shared.loop.post([done = std::move(done)] { done(std::nullopt); });
}

std::uint64_t GstPeerConnection::decodedAudioBuffers() const {
    return shared_->streaming->decodedBuffers.load();
}

std::string GstPeerConnection::remoteDtlsCertificate() const {
    if (!shared_->transceiver) {
        return "";
    }
    GstWebRTCRTPSender* foundSender = nullptr;
    g_object_get(shared_->transceiver.get(), "sender", &foundSender, nullptr);
    const auto sender = GstRef<GstWebRTCRTPSender>::adopt(foundSender);
    if (!sender) {
        return "";
    }
    GstWebRTCDTLSTransport* foundTransport = nullptr;
    g_object_get(sender.get(), "transport", &foundTransport, nullptr);
    const auto transport = GstRef<GstWebRTCDTLSTransport>::adopt(foundTransport);
    if (!transport) {
        return "";
    }
    gchar* pem = nullptr;
    g_object_get(transport.get(), "remote-certificate", &pem, nullptr);
    return pem == nullptr ? "" : takeString(pem);
}

std::optional<TelephoneEventFormat> GstPeerConnection::telephoneEventsSent() const {
    if (shared_->dtmfSource == nullptr) {
        return std::nullopt;
    }
    const auto pad = GstPadRef::adopt(gst_element_get_static_pad(shared_->dtmfSource, "src"));
    const auto caps = GstCapsRef::adopt(pad ? gst_pad_get_current_caps(pad.get()) : nullptr);
    const GstStructure* structure =
        caps && !gst_caps_is_empty(caps.get()) ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    TelephoneEventFormat format;
    if (structure == nullptr || !gst_structure_get_int(structure, "payload", &format.payloadType) ||
        !gst_structure_get_int(structure, "clock-rate", &format.clockRate)) {
        return std::nullopt;
    }
    return format;
}

std::uint64_t GstPeerConnection::decoderNegotiations() const {
    return shared_->streaming->decoderNegotiations.load();
}

}  // namespace nembra
