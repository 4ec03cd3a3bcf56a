#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The stack's headers first: they declare an `emit` that Qt's keyword macro would break.
#include "lib/features/voice/application/voice_sip_facade.h"
// clang-format off
#include "lib/core/async/async_outcome.h"
#include "lib/features/voice/application/remote_audio_renderer.h"
// clang-format on

namespace nembra::testing {

// A call session whose events the test pushes through the facade and whose operations it
// records. Any operation can be made to throw once.
class FakeVoiceSipCall final : public VoiceSipCall {
public:
    std::optional<std::string> id() const override { return sessionId; }
    ortane::Direction direction() const override { return callDirection; }
    std::string remoteIdentity() const override { return remoteUser; }
    std::string remoteDisplayName() const override { return remoteName; }
    bool remoteHasVideo() const override { return offersVideo; }
    std::optional<std::int64_t> appAttempt() const override { return attempt; }

    void answer(const ortane::CallOptions& options) override;
    void hangup(const ortane::TerminateOptions& options) override;
    void mute() override;
    void unmute() override;
    void sendDtmf(std::string_view tones, const ortane::DtmfOptions& options) override;

    bool sessionEnded() const override { return ended; }
    bool locallyHeld() const override { return held; }
    bool hold(std::function<void(bool)> done) override;
    bool unhold(std::function<void(bool)> done) override;
    std::optional<std::string> initialCallId() const override;
    std::optional<std::string> fromTag() const override { return localTag; }
    std::optional<std::string> toTag() const override { return remoteTag; }
    bool refer(std::string_view target, const std::optional<ortane::ReplacesDialog>& replaces,
               VoiceSipReferEvents events) override;
    int watchEnd(std::function<void(bool)> ended) override;
    void unwatchEnd(int watch) override;

    // Answers the oldest open hold or resume re-INVITE; a confirmed one changes `held`.
    void answerReoffer(bool confirmed);
    // Tells the end watchers that the session ended or failed.
    void endSession(bool failed);
    std::size_t endWatchers() const { return endWatchers_.size(); }

    std::optional<std::string> sessionId;
    ortane::Direction callDirection = ortane::Direction::incoming;
    std::string remoteUser;
    std::string remoteName;
    bool offersVideo = false;
    std::optional<std::int64_t> attempt;
    // The next operation throws std::runtime_error with this text.
    std::optional<std::string> failNext;

    std::vector<ortane::CallOptions> answers;
    std::vector<ortane::TerminateOptions> hangups;
    int mutes = 0;
    int unmutes = 0;
    struct Dtmf {
        std::string tones;
        ortane::DtmfOptions options;
    };
    std::vector<Dtmf> dtmf;

    // The session's state as the hold and transfer steps read it.
    bool ended = false;
    bool held = false;
    // hold()/unhold() answer this; with `autoConfirmReoffers` the re-INVITE is taken at once.
    bool reofferAnswer = true;
    std::optional<bool> autoConfirmReoffers;
    struct Reoffer {
        bool hold = false;
        std::function<void(bool)> done;
        bool answered = false;
    };
    std::vector<Reoffer> reoffers;

    std::optional<std::string> callId = "call-id-1";
    std::optional<std::string> localTag = "local-tag";
    std::optional<std::string> remoteTag = "remote-tag";
    std::optional<std::string> failCallId;

    // refer() answers this unless `failNext` makes it throw.
    bool referAnswer = true;
    struct Refer {
        std::string target;
        std::optional<ortane::ReplacesDialog> replaces;
        VoiceSipReferEvents events;
    };
    std::vector<Refer> refers;

private:
    void maybeFail();
    bool reoffer(bool hold, std::function<void(bool)> done);

    std::map<int, std::function<void(bool)>> endWatchers_;
    int lastWatch_ = 0;
};

// What one facade was asked to do; outlives the facade, which the service drops on teardown.
struct FakeFacadeRecord {
    std::vector<ortane::UaSettings> starts;
    int stops = 0;
    int unregisters = 0;
    struct Placement {
        std::string target;
        ortane::CallOptions options;  // the facade's options after the caller's edit
        std::shared_ptr<ortane::MediaStream> mediaStream;
    };
    std::vector<Placement> calls;
    std::vector<std::string> subscriptions;
    bool destroyed = false;
};

// The SIP stack's facade for the voice service's tests: flags as the test sets them, events
// as the test pushes them, operations recorded.
class FakeVoiceSipFacade final : public VoiceSipFacade {
public:
    explicit FakeVoiceSipFacade(std::shared_ptr<FakeFacadeRecord> record);
    ~FakeVoiceSipFacade() override;

    // --- scripting
    bool isRegistered = false;
    bool isConnecting = false;
    bool isConnected = false;
    bool userAgentExists = false;
    // start() throws std::runtime_error with this text once.
    std::optional<std::string> failNextStart;
    // call() answers this; with `deliverInitiation` it first reports the new session.
    bool callAnswer = true;
    bool deliverInitiation = true;
    std::optional<std::string> failNextCall;
    std::optional<std::string> failSubscribe;
    // Without an answer the un-REGISTER waits until the test calls finishUnregister.
    std::optional<std::optional<std::string>> unregisterAnswer = std::optional<std::string>();
    void finishUnregister(std::optional<std::string> failure = std::nullopt);

    // The session made by the last call().
    std::shared_ptr<FakeVoiceSipCall> lastCall;

    void emitTransport(ortane::TransportStateEnum state,
                       std::optional<ortane::ErrorCause> cause = std::nullopt);
    void emitRegistration(ortane::RegistrationStateEnum state,
                          std::optional<ortane::ErrorCause> cause = std::nullopt);
    void emitCall(const std::shared_ptr<FakeVoiceSipCall>& call, ortane::CallState state);
    void emitCall(const std::shared_ptr<FakeVoiceSipCall>& call, ortane::CallStateEnum state);
    void emitNotify(VoiceSipNotify notify);
    void emitReinvite(VoiceSipReinvite reinvite);
    // Connected and registered, as after a successful start.
    void reportRegistered();
    bool hasListeners() const { return !listeners_.empty(); }

    // --- VoiceSipFacade
    void start(const ortane::UaSettings& settings) override;
    void stop() override;
    bool hasUserAgent() const override { return userAgentExists; }
    bool userAgentRegistered() const override { return userAgentExists && isRegistered; }
    void unregister(UnregisterDone done) override;
    bool registered() const override { return isRegistered; }
    bool connecting() const override { return isConnecting; }
    bool connected() const override { return isConnected; }
    bool call(std::string_view target, ortane::PlaceCallOptions options) override;
    ortane::CallOptions callOptions(bool voiceOnly) override;
    void subscribe(std::string_view target) override;
    void addListener(VoiceSipListener& listener) override;
    void removeListener(VoiceSipListener& listener) override;

private:
    template <typename Deliver>
    void deliver(Deliver deliver);

    std::shared_ptr<FakeFacadeRecord> record_;
    std::vector<VoiceSipListener*> listeners_;
    std::vector<UnregisterDone> pendingUnregisters_;
    int nextSession_ = 1;
};

// Makes the facades and keeps what each did; `current()` is the one made last.
class FakeVoiceSipFacades {
public:
    VoiceSipFacadeFactory factory();
    FakeVoiceSipFacade& current() { return *current_; }
    const std::vector<std::shared_ptr<FakeFacadeRecord>>& records() const { return records_; }
    std::size_t made() const { return records_.size(); }

private:
    FakeVoiceSipFacade* current_ = nullptr;
    std::vector<std::shared_ptr<FakeFacadeRecord>> records_;
};

// A renderer that records what it plays and where.
class FakeRemoteAudioRenderer final : public RemoteAudioRenderer {
public:
    struct Record {
        int initializations = 0;
        std::vector<std::shared_ptr<ortane::MediaStream>> sources;
        std::vector<std::string> outputs;
        bool disposed = false;
        std::optional<std::string> failOutput;
        // Initialisation waits until the test resolves it.
        std::optional<AsyncOutcome<bool>> initializationGate;
    };

    explicit FakeRemoteAudioRenderer(std::shared_ptr<Record> record) : record_(std::move(record)) {}

    QCoro::Task<> initialize() override;
    void setSource(std::shared_ptr<ortane::MediaStream> stream) override;
    QCoro::Task<> setAudioOutput(std::string deviceId) override;
    void dispose() override { record_->disposed = true; }

private:
    std::shared_ptr<Record> record_;
};

}  // namespace nembra::testing
