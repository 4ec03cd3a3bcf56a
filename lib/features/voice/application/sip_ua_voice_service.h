#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "lib/core/async/async_outcome.h"
#include "lib/core/async/lifetime.h"
#include "lib/core/async/serial_chain.h"
#include "lib/core/observe/listener_list.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/voice/application/remote_audio_renderer.h"
#include "lib/features/voice/application/sip_presence_tracker.h"
#include "lib/features/voice/application/sip_refer_adapter.h"
#include "lib/features/voice/application/three_way_telephony.h"
#include "lib/features/voice/application/voice_service.h"
#include "lib/features/voice/application/voice_sip_facade.h"
#include "ortane/media/media_engine.h"

namespace nembra {

class AppLog;
class LogFailure;
class UncaughtErrorHook;
enum class LogSeverity;
enum class LogSource;

// The secure WebSocket of the telephone service's registrar: one for every account.
struct SipWebSocketEndpoint {
    QString host;
    int port = 5065;
    // Further trusted authorities (a PEM file) beside the system's, for test servers.
    std::optional<QString> extraCaBundlePath;

    QString url() const;
};

// The ICE servers of calls: nullopt keeps the SIP stack's public STUN server, an empty text
// gathers without one, any other is the "stun:" address to use.
using StunServerChoice = std::optional<QString>;

struct SipUaVoiceServiceDependencies {
    AppLog& log;
    Clock& clock;
    TimerSource& timers;
    ortane::MediaEngine& media;
    // Where failures of work that nobody awaits end up.
    UncaughtErrorHook& errors;
    // Makes a new, unstarted facade; called once now and again after every teardown.
    VoiceSipFacadeFactory facades;
    std::unique_ptr<RemoteAudioRenderer> renderer;
    SipWebSocketEndpoint endpoint;
    StunServerChoice stunServer = std::nullopt;
};

// The application's one telephony engine over the SIP stack's facade and the media engine. It
// holds one facade at a time, listens to it, and publishes everything as VoiceState snapshots.
//
// Asynchronous work runs on three serial chains: the lifecycle (configure, disconnect,
// reconnect), the audio routing (device refreshes and selections) and the hold requests.
// Outgoing sessions carry an attempt number in their application data; only the session of a
// still pending attempt is adopted, and generations make late results of superseded work
// harmless. After dispose nothing the stack, the engine or a timer reports reaches the service.
class SipUaVoiceService final : public VoiceService,
                                public ThreeWayTelephony,
                                public VoiceSipListener {
public:
    static constexpr std::chrono::milliseconds kHelperShutdownGracePeriod{250};
    static constexpr std::chrono::milliseconds kMediaPreparationTimeout{8000};
    static constexpr std::chrono::milliseconds kUnregisterLimit{2000};
    static constexpr std::chrono::milliseconds kPresenceExpiryInterval{30'000};
    static constexpr std::chrono::milliseconds kBridgeConfirmationLimit{20'000};
    static constexpr int kDtmfDurationMs = 100;
    static constexpr int kDtmfInterToneGapMs = 50;

    explicit SipUaVoiceService(SipUaVoiceServiceDependencies dependencies);
    ~SipUaVoiceService() override;

    SipUaVoiceService(const SipUaVoiceService&) = delete;
    SipUaVoiceService& operator=(const SipUaVoiceService&) = delete;

    // --- VoiceService
    const VoiceState& state() const override { return state_; }
    int voicemailRevision() const override { return voicemailRevision_; }
    QHash<QString, Presence> contactPresence() const override { return presence_.states(); }
    ListenerSubscription addStateListener(std::function<void()> listener) override;
    ListenerSubscription addCompletedCallListener(
        std::function<void(const CompletedVoiceCall&)> listener) override;

    [[nodiscard]] QCoro::Task<> configure(VoiceCredentials credentials) override;
    [[nodiscard]] QCoro::Task<> disconnect() override;
    [[nodiscard]] QCoro::Task<> reconnect() override;
    void updateConnectionEnvironment(bool invalidate, std::optional<bool> networkAvailable,
                                     std::optional<bool> sleeping) override;
    void dispose() override;

    [[nodiscard]] QCoro::Task<bool> makeCall(QString destination, std::optional<QString> name,
                                             bool video) override;
    [[nodiscard]] QCoro::Task<> answer() override;
    void decline() override;
    void hangup() override;
    void toggleMute() override;
    void sendDtmf(QString tones) override;

    void toggleHold() override;
    [[nodiscard]] QCoro::Task<bool> blindTransfer(QString destination) override;
    [[nodiscard]] QCoro::Task<bool> startConsultTransfer(QString destination,
                                                         std::optional<QString> name) override;
    void switchTransferLeg(VoiceTransferLeg leg) override;
    void cancelConsultTransfer() override;
    [[nodiscard]] QCoro::Task<bool> completeAttendedTransfer() override;

    [[nodiscard]] QCoro::Task<> refreshAudioDevices(bool requestPermission) override;
    [[nodiscard]] QCoro::Task<> selectAudioOutput(QString speakerId) override;
    [[nodiscard]] QCoro::Task<> selectAudioInput(QString microphoneId) override;

    void watchPresence(QStringList extensions) override;

    // --- ThreeWayTelephony (the conference hand-over; startConsultTransfer and state above)
    std::optional<VoiceCall> conferenceBridge() const override { return bridgeSnapshot_; }
    ListenerId addChangeListener(std::function<void()> listener) override;
    void removeChangeListener(ListenerId id) override;
    [[nodiscard]] QCoro::Task<bool> prepareConference() override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> joinConferenceBridge(
        QString bridgeUri) override;
    [[nodiscard]] QCoro::Task<ThreeWayTransferResult> referConferenceLeg(
        ConferenceLeg leg, QString bridgeUri) override;
    void releaseTransferredConsultation() override;
    void finishConferenceMerge() override;
    [[nodiscard]] QCoro::Task<bool> restoreConferenceOriginal() override;
    void preserveConferenceSurvivor() override;
    void abandonConferenceBridge() override;
    void endConference() override;

    // Whether a conference bridge's address may be dialled: a sip: URI the stack parses, with
    // a host part, and nothing that could end or escape a header.
    static bool isAcceptableBridgeUri(const QString& uri);

    // --- VoiceSipListener (the facade calls these)
    void callStateChanged(const std::shared_ptr<VoiceSipCall>& call,
                          const ortane::CallState& state) override;
    void transportStateChanged(const ortane::TransportState& state) override;
    void registrationStateChanged(const ortane::RegistrationState& state) override;
    void onNewNotify(const VoiceSipNotify& notify) override;
    void onNewReinvite(const VoiceSipReinvite& reinvite) override;

    // The stack settings the service starts the facade with.
    static ortane::UaSettings stackSettings(const VoiceCredentials& credentials,
                                            const SipWebSocketEndpoint& endpoint,
                                            const StunServerChoice& stunServer = std::nullopt);

private:
    using CallPtr = std::shared_ptr<VoiceSipCall>;

    // --- lifecycle
    [[nodiscard]] QCoro::Task<> runConfigure(VoiceCredentials credentials);
    [[nodiscard]] QCoro::Task<> runDisconnect(bool unregister, bool recovering);
    [[nodiscard]] QCoro::Task<> runReconnect();
    [[nodiscard]] QCoro::Task<> replaceHelper(bool unregister);
    [[nodiscard]] QCoro::Task<> unregisterWithin(VoiceSipFacade& helper,
                                                 std::chrono::milliseconds limit);
    [[nodiscard]] QCoro::Task<> prepareMediaWithin(std::chrono::milliseconds limit);
    [[nodiscard]] QCoro::Task<> wait(std::chrono::milliseconds delay);
    void installHelper();
    void emitState(const VoiceState& next);
    void publish(const VoiceState::Changes& changes) { emitState(state_.copyWith(changes)); }
    void notifyUnchanged();

    // --- calls
    bool phoneReady() const;
    bool outboundAttemptPending() const;
    std::int64_t nextAttempt() { return ++outboundGeneration_; }
    bool isPendingAttempt(std::int64_t attempt) const;
    [[nodiscard]] QCoro::Task<bool> startOutboundSession(QString target, std::int64_t attempt);
    void outboundPlacementFailed(std::int64_t attempt, const std::exception_ptr& error);
    static bool placementFailed(const CallPtr& call, const ortane::CallState& callState,
                                const VoiceCall& snapshot);
    void releaseOutboundMedia(std::int64_t attempt);
    void invalidatePendingCalls();
    void adoptSession(const CallPtr& call, const QString& id);
    void applyLegEvent(const CallPtr& call, const QString& id, const VoiceCall& snapshot,
                       const ortane::CallState& callState);
    void updateLegCall(const CallPtr& call, const VoiceCall& snapshot);
    void finishCall(const VoiceCall& snapshot, const QString& description, bool isFailure,
                    bool rejectedLocally);
    void emitCompleted(const VoiceCall& snapshot, VoiceCallDisposition disposition);
    void forgetLegs();
    VoiceCall snapshotFor(const CallPtr& call, const QString& id, VoiceCallPhase phase,
                          std::optional<QString> outboundName = std::nullopt,
                          std::optional<QString> outboundNumber = std::nullopt) const;
    QString idFor(const CallPtr& call);
    void tryCallAction(const QString& prefix, const std::function<void()>& action);
    void hangupCall(const CallPtr& call, const QString& prefix, std::optional<int> status = {});
    QString targetFor(const QString& destination) const;

    // --- hold and transfers
    bool isLeg(const CallPtr& call) const;
    [[nodiscard]] QCoro::Task<bool> changeHold(CallPtr call, bool held);
    [[nodiscard]] QCoro::Task<bool> holdStep(CallPtr call, bool held);
    [[nodiscard]] QCoro::Task<> runSwitchTransferLeg(VoiceTransferLeg leg);
    void adoptConsult(const CallPtr& call, const QString& id);
    void activateTransferLeg(VoiceTransferLeg leg);
    void finishConsultCall(const QString& description, bool isFailure);
    [[nodiscard]] QCoro::Task<> resumePrimaryAfterConsult(std::optional<QString> failure);
    void finishTransferredCall();
    // No call leg is shown any more; the transfer and error texts are gone.
    void publishCallsCleared();
    // The history record of a call that was answered, by its direction.
    void emitAnswered(const VoiceCall& snapshot);
    void setTransferFailure(const QString& text);
    void clearPendingConsult();
    void releaseAttemptOf(const CallPtr& call);
    SipReferAdapter::Context referContext() { return {timers_, log_}; }

    // --- conference hand-over
    void adoptBridge(const CallPtr& call, const QString& id);
    void bridgeStateChanged(const CallPtr& call, const QString& id,
                            const ortane::CallState& callState);
    void conferenceLegEnded(const CallPtr& call);
    void selectConferenceAudio();
    void detachConferenceCall(const CallPtr& call);
    void recordConferenceHistory();
    void completeBridgeConnection(std::optional<QString> callId);

    // --- audio devices and media
    [[nodiscard]] QCoro::Task<> runRefreshAudioDevices(bool requestPermission);
    [[nodiscard]] QCoro::Task<> applyAudioInput(QString id, QList<VoiceAudioDevice> devices);
    [[nodiscard]] QCoro::Task<> applyAudioOutput(QString id, QList<VoiceAudioDevice> devices);
    ortane::AudioTrackSettings audioConstraints() const;
    [[nodiscard]] QCoro::Task<> prepareMedia();
    [[nodiscard]] QCoro::Task<> ensureRenderer();
    [[nodiscard]] QCoro::Task<> attachRemoteStream(std::shared_ptr<ortane::MediaStream> stream);
    void startAttachRemoteStream(const MediaStreamHandle& stream, const QString& callId);
    void detachRenderer();
    void onDevicesChanged();

    // --- presence
    void subscribePresence();
    void clearPresence();
    void expirePresence();

    // --- logging
    void logLine(LogSeverity severity, LogSource source, const QString& message,
                 const QString& operation, const LogFailure& error, bool essential = false,
                 std::optional<QString> correlationId = std::nullopt);
    void logFailure(LogSeverity severity, LogSource source, const QString& operation,
                    const LogFailure& error);

    AppLog& log_;
    Clock& clock_;
    TimerSource& timers_;
    ortane::MediaEngine& media_;
    UncaughtErrorHook& errors_;
    VoiceSipFacadeFactory helperFactory_;
    std::unique_ptr<RemoteAudioRenderer> remoteRenderer_;
    SipWebSocketEndpoint endpoint_;
    StunServerChoice stunServer_;

    VoiceState state_;
    int voicemailRevision_ = 0;
    ListenerList<> stateListeners_;
    ListenerList<CompletedVoiceCall> completedCalls_;
    std::map<ListenerId, ListenerSubscription> changeListeners_;
    ListenerId lastChangeListener_ = 0;

    // Lifecycle.
    std::optional<VoiceCredentials> credentials_;
    std::unique_ptr<VoiceSipFacade> helper_;
    bool hasStarted_ = false;
    bool destroying_ = false;
    bool disposed_ = false;
    bool audioPermissionInitialized_ = false;
    bool reconnectAfterCall_ = false;
    SerialChain lifecycle_;

    // Presence.
    SipPresenceTracker presence_;
    QSet<QString> watchedExtensions_;
    QSet<QString> presenceSubscriptions_;
    std::unique_ptr<TimerHandle> presenceTimer_;

    // Media.
    SerialChain audioRouting_;
    std::optional<AsyncOutcome<bool>> rendererInitialization_;
    bool rendererInitialized_ = false;

    // Call legs and attempts.
    CallPtr primaryCall_;
    CallPtr consultCall_;
    CallPtr bridgeCall_;
    CallPtr activeCall_;
    std::int64_t outboundGeneration_ = 0;
    std::optional<std::int64_t> pendingOutboundAttempt_;
    std::optional<std::int64_t> pendingConsultAttempt_;
    std::optional<std::int64_t> pendingBridgeAttempt_;
    std::optional<QString> pendingName_;
    std::optional<QString> pendingNumber_;
    std::map<std::int64_t, std::shared_ptr<ortane::MediaStream>> outboundMedia_;
    std::map<const VoiceSipCall*, QString> callIds_;
    QSet<QString> declinedCallIds_;
    QSet<QString> ignoredCallIds_;

    // Hold and transfers.
    SerialChain holdOperations_;
    int pendingHoldActions_ = 0;
    std::int64_t transferGeneration_ = 0;
    bool pendingConsultCall_ = false;
    std::optional<QString> pendingConsultName_;
    std::optional<QString> pendingConsultNumber_;
    bool cancellingConsultCall_ = false;
    bool completingAttendedTransfer_ = false;

    // Conference hand-over.
    bool conferenceManaged_ = false;
    std::optional<VoiceCall> conferenceHistory_;
    std::optional<VoiceCall> bridgeSnapshot_;
    std::optional<AsyncOutcome<std::optional<QString>>> bridgeConnection_;

    Lifetime lifetime_;
};

}  // namespace nembra
