/*
 * Declares an audio engine, its connections and its senders for tests to script from outside. A
 * connection is requested from the engine and handed over as a unique_ptr, while the engine keeps
 * a plain pointer to it for the test to find. Operations take a callback for their result, whereas
 * state, descriptions, senders and streams are read straight from fields. Public members are the
 * test's side: some set what happens next, others record what the code under test asked for. The
 * loop must outlive both the engine and its connections, which hold it by reference.
 */
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ortane/media/media_engine.h"
#include "ortane/platform/event_loop.h"

namespace ortane::testing {

// The operations a test can make fail once.
enum class FakeMediaOperation {
    // The list covers operations of a connection only. Failures of createPeerConnection and
    // getUserMedia are scripted through the engine's own optional texts, and close has no entry,
    // so there is no way to make it fail from here.
    createOffer,
    createAnswer,
    setLocalDescription,
    setRemoteDescription,
    addIceCandidate,
    addTrack,
    getStats,
};

// An audio-only SDP as the engine would make it, with one host candidate.
std::string fakeSdp(SdpType type, const std::string& direction = "sendrecv");

// Takes the place of the tone sender of an audio track. Nothing advances by itself as far as the
// handler is concerned: it sits in a public field, and a test can call it to report a tone.
class FakeDtmfSender final : public DtmfSender {
public:
    bool insertDTMF(const std::string& tones, int durationMs, int interToneGapMs) override;
    // Reads the flag on every call, so a test can switch tone support off between two calls and
    // the next check sees it.
    bool canInsertDTMF() const override { return canInsert; }
    // The buffer reads as empty even after an insertion, so code that polls it to learn whether
    // tones are still waiting will find none.
    std::string toneBuffer() const override { return {}; }
    void setToneChangeHandler(std::function<void(const std::string&)> handler) override {
        // One slot only: a new handler replaces the earlier one, and an empty one clears it.
        // Calling `toneChanged` while it is empty throws std::bad_function_call, so a test should
        // check it first.
        toneChanged = std::move(handler);
    }

    struct Insertion {
        std::string tones;
        int durationMs;
        int interToneGapMs;
    };
    std::vector<Insertion> insertions;
    std::function<void(const std::string&)> toneChanged;
    bool canInsert = true;  // false: the peer's description accepted no telephone event
};

class FakeRtpSender final : public RtpSender {
public:
    // The track must not be null, because dtmf() dereferences it without a check.
    explicit FakeRtpSender(std::shared_ptr<MediaStreamTrack> track) : track_(std::move(track)) {}
    std::shared_ptr<MediaStreamTrack> track() const override { return track_; }
    // Gives a pointer into this object, valid only while the sender lives. A video track gets
    // null, so callers have to test the result before inserting tones.
    DtmfSender* dtmf() override { return track_->kind() == "audio" ? &dtmfSender : nullptr; }

    // Held by value and public, so a test holding the sender can reach the recorded insertions
    // directly, whatever dtmf() returns for the track's kind.
    FakeDtmfSender dtmfSender;

private:
    std::shared_ptr<MediaStreamTrack> track_;
};

class FakeMediaEngine;

// A scriptable connection. Results are posted on the loop like the real engine's. By default a
// local description starts gathering at once and completes it on the next turn of the loop,
// with one candidate; `autoGather` false leaves gathering to the test (emitGathering...).
class FakePeerConnection final : public PeerConnection {
public:
    FakePeerConnection(EventLoop& loop, FakeMediaEngine* engine, RtcConfiguration configuration);
    ~FakePeerConnection() override;

    // --- scripting
    void failNext(FakeMediaOperation operation, std::string message);
    void emitIceConnectionState(IceConnectionState state);  // sets the state, calls the handler
    void emitGatheringState(IceGatheringState state);
    void emitCandidate(const std::optional<IceCandidate>& candidate);
    void emitRemoteTrack();  // an audio track with one stream
    void emitTelephoneEvent(char tone);

    // Const, so it keeps showing what the connection was created with for its whole life.
    const RtcConfiguration configuration;
    bool autoGather = true;
    std::optional<std::string> nextOfferSdp;   // used once instead of fakeSdp(offer)
    std::optional<std::string> nextAnswerSdp;  // used once instead of fakeSdp(answer)
    StatsReportList stats;
    std::vector<OfferAnswerOptions> offerOptions;  // every createOffer's options, in order
    std::vector<IceCandidate> addedCandidates;
    bool closed = false;
    // Kept beside the flag because a flag cannot tell one close from two; a test for repeated
    // closing needs the count.
    int closeCalls = 0;

    // --- PeerConnection
    void setIceConnectionStateHandler(std::function<void(IceConnectionState)> handler) override;
    void setIceGatheringStateHandler(std::function<void(IceGatheringState)> handler) override;
    void setIceCandidateHandler(
        std::function<void(const std::optional<IceCandidate>&)> handler) override;
    void setTrackHandler(std::function<void(const TrackEvent&)> handler) override;
    void setTelephoneEventHandler(std::function<void(char)> handler) override;
    // Shows whether a handler is attached at this moment. An empty std::function converts to
    // false, so a test can also use this to check that the code under test detached itself.
    bool hasIceCandidateHandler() const { return static_cast<bool>(candidateHandler_); }
    bool hasGatheringHandler() const { return static_cast<bool>(gatheringHandler_); }

    IceConnectionState iceConnectionState() const override { return iceState_; }
    IceGatheringState iceGatheringState() const override { return gatheringState_; }
    SignalingState signalingState() const override { return signalingState_; }
    // Returned by value: a caller holds a snapshot that does not follow later changes. It is empty
    // until a description has been stored.
    std::optional<SessionDescription> localDescription() const override { return local_; }
    std::optional<SessionDescription> remoteDescription() const override { return remote_; }

    void createOffer(const OfferAnswerOptions& options,
                     MediaCallback<SessionDescription> done) override;
    void createAnswer(const OfferAnswerOptions& options,
                      MediaCallback<SessionDescription> done) override;
    void setLocalDescription(const SessionDescription& description, MediaDone done) override;
    void setRemoteDescription(const SessionDescription& description, MediaDone done) override;
    void addIceCandidate(const IceCandidate& candidate, MediaDone done) override;
    void addTrack(std::shared_ptr<MediaStreamTrack> track, std::shared_ptr<MediaStream> stream,
                  MediaCallback<std::shared_ptr<RtpSender>> done) override;
    // The vector is copied but the senders in it are shared, so a caller can iterate while tracks
    // are added, and still acts on the connection's own senders.
    std::vector<std::shared_ptr<RtpSender>> senders() const override { return senders_; }
    std::vector<std::shared_ptr<MediaStream>> localStreams() const override {
        return localStreams_;
    }
    std::vector<std::shared_ptr<MediaStream>> remoteStreams() const override {
        return remoteStreams_;
    }
    void getStats(MediaCallback<StatsReportList> done) override;
    void close(MediaDone done) override;

private:
    std::optional<MediaError> takeFailure(FakeMediaOperation operation);
    void startGathering();
    template <typename Task>
    void post(Task task);

    EventLoop& loop_;
    // Not owned.
    FakeMediaEngine* engine_;
    // A weak_ptr taken from this expires with the connection as long as no strong copy is kept,
    // which gives a task queued on the loop a way to find out that the connection is gone before
    // touching it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Keyed by operation, so there is room for one pending message per operation, and failures for
    // different operations can wait side by side.
    std::map<FakeMediaOperation, std::string> failures_;
    IceConnectionState iceState_ = IceConnectionState::newState;
    IceGatheringState gatheringState_ = IceGatheringState::newState;
    SignalingState signalingState_ = SignalingState::stable;
    std::optional<SessionDescription> local_;
    std::optional<SessionDescription> remote_;
    std::vector<std::shared_ptr<RtpSender>> senders_;
    std::vector<std::shared_ptr<MediaStream>> localStreams_;
    std::vector<std::shared_ptr<MediaStream>> remoteStreams_;
    std::function<void(IceConnectionState)> iceHandler_;
    std::function<void(IceGatheringState)> gatheringHandler_;
    std::function<void(const std::optional<IceCandidate>&)> candidateHandler_;
    std::function<void(const TrackEvent&)> trackHandler_;
    std::function<void(char)> telephoneEventHandler_;
};

// The engine the stack's tests run on: connections, captures and devices as the test wants them.
// The engine must outlive its connections.
class FakeMediaEngine final : public MediaEngine {
public:
    explicit FakeMediaEngine(EventLoop& loop) : loop_(loop) {}

    // --- scripting
    std::vector<MediaDeviceInfo> devices{{"mic-1", "audioinput", "Built-in Microphone"},
                                         {"speaker-1", "audiooutput", "Built-in Speaker"}};
    std::optional<std::string> failCreatePeerConnection;  // each call fails with this text
    std::optional<std::string> failGetUserMedia;
    std::string selectedInput;
    std::string selectedOutput;
    std::vector<MediaStreamConstraints> captures;  // every getUserMedia's constraints
    void emitDeviceChange();

    // The live connections, oldest first.
    const std::vector<FakePeerConnection*>& connections() const { return connections_; }
    // Null when the list is empty, so a test that may run before the connection exists must check.
    // With two connections in the list it gives the second.
    FakePeerConnection* lastConnection() const {
        return connections_.empty() ? nullptr : connections_.back();
    }

    // --- MediaEngine
    void createPeerConnection(const RtcConfiguration& configuration,
                              MediaCallback<std::unique_ptr<PeerConnection>> done) override;
    void getUserMedia(const MediaStreamConstraints& constraints,
                      MediaCallback<std::shared_ptr<MediaStream>> done) override;
    void enumerateDevices(MediaCallback<std::vector<MediaDeviceInfo>> done) override;
    void selectAudioInput(const std::string& deviceId, MediaDone done) override;
    void selectAudioOutput(const std::string& deviceId, MediaDone done) override;
    void setDeviceChangeHandler(std::function<void()> handler) override {
        deviceChangeHandler_ = std::move(handler);
    }

private:
    // Lets a connection reach the engine's private members, such as the list of connections.
    friend class FakePeerConnection;
    // Takes the string to change by reference, so a single routine can serve both the input and
    // the output, told apart by `kind`.
    void select(const std::string& deviceId, const char* kind, std::string& selected,
                MediaDone done);

    EventLoop& loop_;
    // Plain pointers without ownership: the unique_ptr given to the caller decides how long a
    // connection lives. An entry must not stay here after its connection is destroyed.
    std::vector<FakePeerConnection*> connections_;
    std::function<void()> deviceChangeHandler_;
    int nextId_ = 0;
};

}  // namespace ortane::testing
