/*
 * Imitates a WebRTC engine for tests, without network or audio devices. The engine creates
 * connections, streams and device lists, and each connection keeps the descriptions, tracks and
 * states it is given. Operations change state during the call but report through callbacks posted
 * to the event loop, so callers meet the same asynchrony as with a real engine. Tests script
 * failures beforehand and use the emit methods, which call the handlers directly, to play the
 * remote side or the network.
 */
#include "support/fake_media_engine.h"

#include <algorithm>

namespace ortane::testing {

// Builds a complete audio description in which only the direction and the setup role vary. An
// offer says "actpass" to leave the DTLS role open, and an answer settles it with "active".
std::string fakeSdp(SdpType type, const std::string& direction) {
    return std::string(
               "v=0\r\n"
               "o=- 1 1 IN IP4 127.0.0.1\r\n"
               "s=-\r\n"
               "t=0 0\r\n"
               "a=group:BUNDLE 0\r\n"
               "m=audio 9 UDP/TLS/RTP/SAVPF 111 101\r\n"
               "c=IN IP4 0.0.0.0\r\n"
               "a=") +
           direction +
           "\r\n"
           "a=mid:0\r\n"
           "a=ice-ufrag:fake\r\n"
           "a=ice-pwd:fakefakefakefakefakefake\r\n"
           "a=fingerprint:sha-256 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:"
           "44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n" +
           (type == SdpType::offer ? "a=setup:actpass\r\n" : "a=setup:active\r\n") +
           "a=rtcp-mux\r\n"
           "a=rtpmap:111 opus/48000/2\r\n"
           "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
           "a=rtpmap:101 telephone-event/48000\r\n"
           "a=fmtp:101 0-15\r\n"
           "a=candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host\r\n"
           "a=end-of-candidates\r\n";
}

bool FakeDtmfSender::insertDTMF(const std::string& tones, int durationMs, int interToneGapMs) {
    insertions.push_back({tones, durationMs, interToneGapMs});
    return true;
}

// --- connection

FakePeerConnection::FakePeerConnection(EventLoop& loop, FakeMediaEngine* engine,
                                       RtcConfiguration configuration)
    : configuration(std::move(configuration)), loop_(loop), engine_(engine) {
    // The engine lists its live connections by pointer, and the destructor takes this one out
    // again. The engine must therefore outlive its connections.
    engine_->connections_.push_back(this);
}

FakePeerConnection::~FakePeerConnection() {
    *alive_ = false;
    std::erase(engine_->connections_, this);
}

template <typename Task>
void FakePeerConnection::post(Task task) {
    // For tasks that use `this`. The weak pointer expires with the connection, so a task still
    // queued then does nothing. Completion callbacks go straight to loop_.post instead: they
    // capture what they need and are delivered even if the connection is gone.
    loop_.post([alive = std::weak_ptr<bool>(alive_), task = std::move(task)]() mutable {
        if (!alive.expired()) {
            task();
        }
    });
}

void FakePeerConnection::failNext(FakeMediaOperation operation, std::string message) {
    // One failure is held per operation, so a second call before it is used replaces the message.
    failures_[operation] = std::move(message);
}

// Each operation asks here first. A scripted failure is used up by the call it breaks, so the next
// call succeeds. On a closed connection the closed error comes first and a scripted failure stays
// unused.
std::optional<MediaError> FakePeerConnection::takeFailure(FakeMediaOperation operation) {
    if (closed) {
        return MediaError{"The peer connection is closed"};
    }
    const auto found = failures_.find(operation);
    if (found == failures_.end()) {
        return std::nullopt;
    }
    MediaError error{found->second};
    failures_.erase(found);
    return error;
}

void FakePeerConnection::emitIceConnectionState(IceConnectionState state) {
    // The state is stored before the handler runs, so a handler that reads it back sees the new
    // value.
    iceState_ = state;
    if (iceHandler_) {
        iceHandler_(state);
    }
}

void FakePeerConnection::emitGatheringState(IceGatheringState state) {
    gatheringState_ = state;
    if (gatheringHandler_) {
        gatheringHandler_(state);
    }
}

// An empty candidate tells the handler that gathering has ended.
void FakePeerConnection::emitCandidate(const std::optional<IceCandidate>& candidate) {
    if (candidateHandler_) {
        candidateHandler_(candidate);
    }
}

void FakePeerConnection::emitRemoteTrack() {
    auto track = std::make_shared<MediaStreamTrack>("remote-audio", "audio", "Remote audio");
    auto stream = std::make_shared<MediaStream>("remote-stream");
    stream->addTrack(track);
    // The stream is kept even when no track handler is set, and is already listed when the handler
    // runs.
    remoteStreams_.push_back(stream);
    if (trackHandler_) {
        trackHandler_({track, {stream}});
    }
}

void FakePeerConnection::emitTelephoneEvent(char tone) {
    if (telephoneEventHandler_) {
        telephoneEventHandler_(tone);
    }
}

void FakePeerConnection::setIceConnectionStateHandler(
    std::function<void(IceConnectionState)> handler) {
    iceHandler_ = std::move(handler);
}

void FakePeerConnection::setIceGatheringStateHandler(
    std::function<void(IceGatheringState)> handler) {
    gatheringHandler_ = std::move(handler);
}

void FakePeerConnection::setIceCandidateHandler(
    std::function<void(const std::optional<IceCandidate>&)> handler) {
    candidateHandler_ = std::move(handler);
}

void FakePeerConnection::setTrackHandler(std::function<void(const TrackEvent&)> handler) {
    trackHandler_ = std::move(handler);
}

void FakePeerConnection::setTelephoneEventHandler(std::function<void(char)> handler) {
    telephoneEventHandler_ = std::move(handler);
}

void FakePeerConnection::createOffer(const OfferAnswerOptions& options,
                                     MediaCallback<SessionDescription> done) {
    if (auto error = takeFailure(FakeMediaOperation::createOffer)) {
        loop_.post([done = std::move(done), error = *error] { done(error); });
        return;
    }
    offerOptions.push_back(options);
    // A restart needs fresh candidates. Going back to the new state lets the next
    // setLocalDescription() gather again, even if gathering had completed.
    if (options.iceRestart) {
        gatheringState_ = IceGatheringState::newState;
    }
    // A scripted SDP serves one offer; later offers use the default text again. Creating an offer
    // leaves the signaling state alone until setLocalDescription() applies it.
    SessionDescription offer{SdpType::offer, nextOfferSdp.value_or(fakeSdp(SdpType::offer))};
    nextOfferSdp.reset();
    loop_.post([done = std::move(done), offer] { done(offer); });
}

void FakePeerConnection::createAnswer(const OfferAnswerOptions&,
                                      MediaCallback<SessionDescription> done) {
    auto error = takeFailure(FakeMediaOperation::createAnswer);
    // The scripted failure is taken first, so it is used up and its message wins even when there
    // is no remote offer.
    if (!error && signalingState_ != SignalingState::haveRemoteOffer) {
        error = MediaError{"No remote offer to answer"};
    }
    if (error) {
        loop_.post([done = std::move(done), error = *error] { done(error); });
        return;
    }
    SessionDescription answer{SdpType::answer, nextAnswerSdp.value_or(fakeSdp(SdpType::answer))};
    nextAnswerSdp.reset();
    loop_.post([done = std::move(done), answer] { done(answer); });
}

void FakePeerConnection::setLocalDescription(const SessionDescription& description,
                                             MediaDone done) {
    if (auto error = takeFailure(FakeMediaOperation::setLocalDescription)) {
        loop_.post([done = std::move(done), error = *error] { done(error); });
        return;
    }
    local_ = description;
    // Any type other than an offer ends the exchange: applying an offer gives haveLocalOffer, and
    // applying an answer gives stable.
    signalingState_ = description.type == SdpType::offer ? SignalingState::haveLocalOffer
                                                         : SignalingState::stable;
    // Success is queued before gathering starts, so the callback is ahead of the first candidate
    // in the loop. A connection that has finished gathering does not gather again without an ICE
    // restart.
    loop_.post([done = std::move(done)] { done(std::nullopt); });
    if (autoGather && gatheringState_ != IceGatheringState::complete) {
        startGathering();
    }
}

void FakePeerConnection::startGathering() {
    // Gathering takes two separate tasks, so other queued work can run while the state is still
    // "gathering". The candidate is the same one that fakeSdp() carries.
    post([this] {
        emitGatheringState(IceGatheringState::gathering);
        emitCandidate(
            IceCandidate{"candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host", "0", 0});
        post([this] {
            emitGatheringState(IceGatheringState::complete);
            emitCandidate(std::nullopt);
        });
    });
}

void FakePeerConnection::setRemoteDescription(const SessionDescription& description,
                                              MediaDone done) {
    if (auto error = takeFailure(FakeMediaOperation::setRemoteDescription)) {
        loop_.post([done = std::move(done), error = *error] { done(error); });
        return;
    }
    remote_ = description;
    // A remote offer leads to the one state in which createAnswer() succeeds.
    signalingState_ = description.type == SdpType::offer ? SignalingState::haveRemoteOffer
                                                         : SignalingState::stable;
    loop_.post([done = std::move(done)] { done(std::nullopt); });
}

void FakePeerConnection::addIceCandidate(const IceCandidate& candidate, MediaDone done) {
    auto error = takeFailure(FakeMediaOperation::addIceCandidate);
    // Candidates that were refused are not recorded, so addedCandidates holds the accepted ones in
    // call order.
    if (!error) {
        addedCandidates.push_back(candidate);
    }
    loop_.post([done = std::move(done), error] { done(error); });
}

void FakePeerConnection::addTrack(std::shared_ptr<MediaStreamTrack> track,
                                  std::shared_ptr<MediaStream> stream,
                                  MediaCallback<std::shared_ptr<RtpSender>> done) {
    if (auto error = takeFailure(FakeMediaOperation::addTrack)) {
        loop_.post([done = std::move(done), error = *error] { done(error); });
        return;
    }
    std::shared_ptr<RtpSender> sender = std::make_shared<FakeRtpSender>(std::move(track));
    senders_.push_back(sender);
    // A null stream is allowed and adds just the sender. Two tracks on one stream give two senders
    // but a single entry in localStreams_.
    if (stream &&
        std::find(localStreams_.begin(), localStreams_.end(), stream) == localStreams_.end()) {
        localStreams_.push_back(std::move(stream));
    }
    loop_.post([done = std::move(done), sender] { done(sender); });
}

void FakePeerConnection::getStats(MediaCallback<StatsReportList> done) {
    if (auto error = takeFailure(FakeMediaOperation::getStats)) {
        loop_.post([done = std::move(done), error = *error] { done(error); });
        return;
    }
    // The reports are copied now, so changing `stats` before the callback runs does not alter this
    // answer.
    loop_.post([done = std::move(done), reports = stats] { done(reports); });
}

void FakePeerConnection::close(MediaDone done) {
    ++closeCalls;
    // From here on takeFailure() refuses the operations that consult it. The states change without
    // calling their handlers, and closing again succeeds and is counted.
    closed = true;
    iceState_ = IceConnectionState::closed;
    signalingState_ = SignalingState::closed;
    loop_.post([done = std::move(done)] { done(std::nullopt); });
}

// --- engine

void FakeMediaEngine::createPeerConnection(const RtcConfiguration& configuration,
                                           MediaCallback<std::unique_ptr<PeerConnection>> done) {
    // Unlike a connection's scripted failures, this one is not used up: every call fails until the
    // test clears it.
    if (failCreatePeerConnection) {
        loop_.post(
            [done = std::move(done), text = *failCreatePeerConnection] { done(MediaError{text}); });
        return;
    }
    // A unique_ptr captured directly would make the task move-only. The shared holder keeps that
    // capture copyable, and ownership moves out when the callback runs. The connection is on the
    // engine's list from construction, before the caller receives it.
    auto connection = std::make_shared<std::unique_ptr<PeerConnection>>(
        std::make_unique<FakePeerConnection>(loop_, this, configuration));
    loop_.post([done = std::move(done), connection] { done(std::move(*connection)); });
}

void FakeMediaEngine::getUserMedia(const MediaStreamConstraints& constraints,
                                   MediaCallback<std::shared_ptr<MediaStream>> done) {
    // Recorded before the checks, so refused requests show up in `captures` too.
    captures.push_back(constraints);
    if (failGetUserMedia || (!constraints.audio && !constraints.video)) {
        loop_.post([done = std::move(done), text = failGetUserMedia.value_or(
                                                "Nothing to capture")] { done(MediaError{text}); });
        return;
    }
    // The stream and its tracks share one number: with 3 they are "local-stream-3",
    // "local-audio-3" and "local-video-3". Failed requests use up no number.
    const auto id = std::to_string(nextId_++);
    auto stream = std::make_shared<MediaStream>("local-stream-" + id);
    if (constraints.audio) {
        stream->addTrack(std::make_shared<MediaStreamTrack>("local-audio-" + id, "audio",
                                                            "Microphone", *constraints.audio));
    }
    if (constraints.video) {
        stream->addTrack(
            std::make_shared<MediaStreamTrack>("local-video-" + id, "video", "Camera"));
    }
    loop_.post([done = std::move(done), stream] { done(stream); });
}

void FakeMediaEngine::enumerateDevices(MediaCallback<std::vector<MediaDeviceInfo>> done) {
    loop_.post([done = std::move(done), list = devices] { done(list); });
}

void FakeMediaEngine::selectAudioInput(const std::string& deviceId, MediaDone done) {
    select(deviceId, "audioinput", selectedInput, std::move(done));
}

void FakeMediaEngine::selectAudioOutput(const std::string& deviceId, MediaDone done) {
    select(deviceId, "audiooutput", selectedOutput, std::move(done));
}

void FakeMediaEngine::select(const std::string& deviceId, const char* kind, std::string& selected,
                             MediaDone done) {
    // An empty id is accepted without a lookup. Otherwise both id and kind must match, so a
    // speaker's id is refused as an input. A refusal leaves the earlier selection in place, while
    // success stores the new one before the callback runs.
    const bool listed =
        deviceId.empty() || std::any_of(devices.begin(), devices.end(), [&](const auto& device) {
            return device.deviceId == deviceId && device.kind == kind;
        });
    std::optional<MediaError> error;
    if (listed) {
        selected = deviceId;
    } else {
        error = MediaError{"The selected audio device is not available"};
    }
    loop_.post([done = std::move(done), error] { done(error); });
}

// Announces a change without making one: a test edits `devices` first, so that a handler which
// enumerates again gets the new list.
void FakeMediaEngine::emitDeviceChange() {
    if (deviceChangeHandler_) {
        deviceChangeHandler_();
    }
}

}  // namespace ortane::testing
