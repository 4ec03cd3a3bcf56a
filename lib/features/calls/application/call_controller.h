#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <optional>

#include "lib/core/async/lifetime.h"
#include "lib/core/observe/change_notifier.h"
#include "lib/features/calls/application/caller_identity_lookup.h"
#include "lib/features/calls/application/three_way_call_control.h"
#include "lib/features/softphone/domain/call_session.h"
#include "lib/features/softphone/domain/call_transfer_mode.h"
#include "lib/features/voice/application/call_audio_feedback.h"
#include "lib/features/voice/application/call_notification_service.h"
#include "lib/features/voice/application/voice_service.h"

namespace nembra {

class AppLog;
class Clock;
class TimerHandle;
class TimerSource;

struct CallControllerServices {
    // Belong to the signed-in session; only listened to.
    VoiceService& voice;
    CallerIdentityLookup& identities;
    ThreeWayCallControl& threeWay;
    // Owned by the controller, disposed by `dispose`.
    std::unique_ptr<CallAudioFeedback> feedback;
    std::unique_ptr<CallNotificationService> notifications;
    Clock& clock;
    TimerSource& timers;
    AppLog& log;
};

// The one object between the voice service and the call views. It turns each VoiceState into
// the call session the views show (with the caller's identity), keeps what the voice service
// does not know (the pickers, the DTMF digits per call, the call clock, the error banner),
// alerts incoming calls, and offers every call operation behind a gate that the views read to
// enable their controls. An operation whose gate is closed does nothing but log which gate it
// was, at debug level.
//
// The voice service tells its listeners synchronously, also from inside the requests made here,
// so every operation sets its own flags before it calls the voice service. Awaited requests
// carry an attempt number; a result whose number is no longer the latest is dropped, and
// nothing that was started here reaches the controller after `dispose` or its destruction.
//
// A change notifier: every change ends with `changed` (and the C++ listeners), after which the
// views read the properties again.
class CallController final : public QObject, public ChangeNotifier {
    Q_OBJECT
    // The call as shown, empty without a call; keys as in CallSession, enumerations by name.
    Q_PROPERTY(QVariantMap session READ sessionMap NOTIFY changed)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY changed)
    Q_PROPERTY(QVariantMap consultTransferSession READ consultTransferSessionMap NOTIFY changed)
    Q_PROPERTY(QVariantMap primaryTransferSession READ primaryTransferSessionMap NOTIFY changed)
    Q_PROPERTY(bool holdPending READ holdPending NOTIFY changed)
    Q_PROPERTY(bool isConferenceActive READ isConferenceActive NOTIFY changed)
    Q_PROPERTY(QString conferencePhase READ conferencePhaseName NOTIFY changed)
    Q_PROPERTY(QString elapsedLabel READ elapsedLabel NOTIFY changed)
    Q_PROPERTY(bool isKeypadOpen READ isKeypadOpen NOTIFY changed)
    Q_PROPERTY(bool isTransferOpen READ isTransferOpen NOTIFY changed)
    // "blind", "warm", or empty while the picker offers the choice.
    Q_PROPERTY(QString transferMode READ transferModeName NOTIFY changed)
    // A VoiceTransferPhase by name: "idle", "holdingPrimary", ... "failed".
    Q_PROPERTY(QString transferPhase READ transferPhaseName NOTIFY changed)
    // "primary", "consult", or empty.
    Q_PROPERTY(QString activeTransferLeg READ activeTransferLegName NOTIFY changed)
    Q_PROPERTY(QString transferError READ transferErrorText NOTIFY changed)
    Q_PROPERTY(QString transferringTo READ transferringToText NOTIFY changed)
    Q_PROPERTY(QString transferTarget READ transferTarget WRITE setTransferTarget NOTIFY changed)
    Q_PROPERTY(QString dtmfDigits READ dtmfDigits NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool canStartCall READ canStartCall NOTIFY changed)
    Q_PROPERTY(bool canControlCall READ canControlCall NOTIFY changed)
    Q_PROPERTY(bool transferBusy READ transferBusy NOTIFY changed)
    Q_PROPERTY(bool canHold READ canHold NOTIFY changed)
    Q_PROPERTY(bool canTransfer READ canTransfer NOTIFY changed)
    Q_PROPERTY(bool isWarmTransferActive READ isWarmTransferActive NOTIFY changed)
    Q_PROPERTY(bool canSwitchTransferLeg READ canSwitchTransferLeg NOTIFY changed)
    Q_PROPERTY(bool canAddCall READ canAddCall NOTIFY changed)
    Q_PROPERTY(bool canRetryConferenceSetup READ canRetryConferenceSetup NOTIFY changed)

public:
    static constexpr std::chrono::seconds kCallSetupTimeout{15};
    static constexpr std::chrono::seconds kErrorBannerTime{5};
    static constexpr std::chrono::seconds kClockTick{1};

    explicit CallController(CallControllerServices services, QObject* parent = nullptr);
    ~CallController() override;

    // --- What the views read

    // The call with its caller's identity, asked of the resolver on every read.
    std::optional<CallSession> session() const;
    std::optional<CallSession> consultTransferSession() const;
    std::optional<CallSession> primaryTransferSession() const;
    ThreeWayCallControl& threeWay() { return threeWay_; }
    bool holdPending() const;
    bool isConferenceActive() const;
    QString elapsedLabel() const;
    qint64 elapsedSeconds() const { return elapsedSeconds_; }
    bool isKeypadOpen() const { return isKeypadOpen_; }
    bool isTransferOpen() const { return isTransferOpen_; }
    std::optional<CallTransferMode> transferMode() const { return transferMode_; }
    VoiceTransferPhase transferPhase() const { return transferPhase_; }
    std::optional<VoiceTransferLeg> activeTransferLeg() const { return activeTransferLeg_; }
    const std::optional<QString>& transferError() const { return transferError_; }
    const std::optional<QString>& transferringTo() const { return transferringTo_; }
    const QString& transferTarget() const { return transferTarget_; }
    // The transfer picker's target field, as the user types. No notification.
    void setTransferTarget(const QString& target) { transferTarget_ = target; }
    // The digits sent on the current call.
    QString dtmfDigits() const;
    // The banner text: the controller's own, else the three-way error while no conference runs.
    std::optional<QString> error() const;
    // The voice service has a current call.
    bool hasCurrentCall() const;

    // --- Gates

    bool canStartCall() const;
    bool canControlCall() const;
    bool transferBusy() const;
    bool canHold() const;
    bool canTransfer() const;
    bool isWarmTransferActive() const;
    bool canSwitchTransferLeg() const;
    bool canAddCall() const;
    bool canRetryConferenceSetup() const;

    // --- Calls

    // Places an outgoing audio call; both flags are accepted and change nothing.
    Q_INVOKABLE void startOutbound(const QString& name, const QString& number,
                                   const QString& initials, bool withVideo = false,
                                   bool simulateDialing = false);
    Q_INVOKABLE void answer();
    // Declines a ringing incoming call, or ends any other call.
    Q_INVOKABLE void decline();
    // Ends the call, or the whole conference while a three-way flow runs.
    Q_INVOKABLE void endCall();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleHold();
    Q_INVOKABLE void toggleKeypad();
    Q_INVOKABLE void pressDtmf(const QString& key);
    // The key's tone while no call exists (the idle dialer's feedback); nothing is sent.
    Q_INVOKABLE void playDialTone(const QString& key);

    // --- Transfers and three-way calling

    Q_INVOKABLE void toggleTransferPicker();
    void selectTransferMode(CallTransferMode mode);
    // "blind" or "warm"; anything else is ignored.
    Q_INVOKABLE void selectTransferModeNamed(const QString& mode);
    Q_INVOKABLE void showTransferModes();
    // An empty display name means a typed number.
    Q_INVOKABLE void blindTransferTo(const QString& target, const QString& displayName = {});
    Q_INVOKABLE void startWarmTransfer(const QString& target, const QString& displayName = {});
    Q_INVOKABLE void completeWarmTransfer();
    Q_INVOKABLE void cancelWarmTransfer();
    Q_INVOKABLE void switchTransferLeg();
    Q_INVOKABLE void addCall();
    // Prepares three-way calling again after its set-up failed.
    Q_INVOKABLE void retryConferenceSetup();

    // Stops listening, alerting and timing; ends no call. The feedback and the notification
    // service are disposed. Nothing is told afterwards.
    void dispose();

signals:
    void changed();

private:
    // State reactions.
    void voiceStateChanged();
    void noCurrentCall(const VoiceState& state);
    void currentCallChanged(const VoiceState& state, const VoiceCall& call);
    void conferenceChanged();
    void identitiesChanged();
    void copyTransferState(const VoiceState& state);
    void alertIfNew(const VoiceCall& call);
    void resolveShownNumbers();
    std::optional<CallSession> transferLeg(const std::optional<VoiceCall>& call) const;
    std::optional<CallSession> identified(const std::optional<CallSession>& stored) const;

    // Shared steps.
    void resetTimers();
    void clearTransferFlow(bool keepPickerOpen = false);
    void resetTransientState();
    void dropSession();
    void showError(const QString& text);
    void clearError();
    void startClock(const QDateTime& start);
    void stopClock();
    void notify();
    // True when the gate is closed, which is logged at debug level with what the operation needs:
    // `if (closed(canHold(), "toggleHold", "canHold")) return;`.
    bool closed(bool open, const char* operation, const char* gate) const;

    // Outgoing calls.
    [[nodiscard]] QCoro::Task<> placeCall(LifetimeGuard alive, int attempt, QString name,
                                          QString number);
    void callSetupTimedOut();

    // The incoming alert.
    void stopIncomingAlert();
    void dismissIncomingNotification();
    void notificationAction(const CallNotificationAction& action);

    // Transfers.
    struct TransferOutcome {
        const char* operation;
        // The failure text when the voice service gives none.
        QString fallback;
        bool closePicker = false;
    };
    // Waits for a transfer request; a refusal that still counts fails the transfer.
    [[nodiscard]] QCoro::Task<> awaitTransfer(LifetimeGuard alive, int attempt,
                                              QCoro::Task<bool> request, TransferOutcome outcome);
    bool conferenceIdle() const;

    // Requests of the feedback and the notification service: started at once, never awaited;
    // their failures are logged and go no further.
    void runFeedback(const std::function<QCoro::Task<>(CallAudioFeedback&)>& request);
    void runNotification(const std::function<QCoro::Task<>(CallNotificationService&)>& request);
    // Starts a lookup and forgets it.
    void resolve(const QString& number);

    // The QML forms of the records.
    QVariantMap sessionMap() const;
    QVariantMap consultTransferSessionMap() const;
    QVariantMap primaryTransferSessionMap() const;
    bool hasSession() const { return session_.has_value(); }
    QString conferencePhaseName() const;
    QString transferModeName() const;
    QString transferPhaseName() const;
    QString activeTransferLegName() const;
    QString transferErrorText() const { return transferError_.value_or(QString()); }
    QString transferringToText() const { return transferringTo_.value_or(QString()); }
    QString errorText() const { return error().value_or(QString()); }

    VoiceService& voice_;
    CallerIdentityLookup& identities_;
    ThreeWayCallControl& threeWay_;
    // Shared with the requests that run, so an owned service outlives its last request.
    std::shared_ptr<CallAudioFeedback> feedback_;
    std::shared_ptr<CallNotificationService> notifications_;
    Clock& clock_;
    TimerSource& timers_;
    AppLog& log_;

    std::optional<CallSession> session_;
    std::optional<QString> realCallId_;
    bool placingRealCall_ = false;
    int outboundAttempt_ = 0;
    int transferAttempt_ = 0;
    std::unique_ptr<TimerHandle> callSetupTimer_;
    qint64 elapsedSeconds_ = 0;
    std::unique_ptr<TimerHandle> elapsedTimer_;
    std::optional<QString> error_;
    std::unique_ptr<TimerHandle> errorTimer_;
    bool isKeypadOpen_ = false;
    bool isTransferOpen_ = false;
    std::optional<CallTransferMode> transferMode_;
    VoiceTransferPhase transferPhase_ = VoiceTransferPhase::idle;
    std::optional<VoiceTransferLeg> activeTransferLeg_;
    std::optional<CallSession> primaryTransferSession_;
    std::optional<CallSession> consultTransferSession_;
    std::optional<QString> transferError_;
    std::optional<QString> transferringTo_;
    QString transferTarget_;
    QHash<QString, QString> dtmfDigits_;
    std::optional<QString> notifiedIncomingCallId_;
    std::optional<QString> notifiedCallerName_;

    bool disposed_ = false;
    ListenerSubscription voiceListener_;
    ListenerSubscription threeWayListener_;
    ListenerSubscription identityListener_;
    ListenerSubscription actionListener_;
    Lifetime lifetime_;
};

}  // namespace nembra
