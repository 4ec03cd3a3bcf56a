#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace nembra {

class CallController;

// What the call views show of the call controller: the dial pad's mode and keys, the active
// call's header, the DTMF digit history, the in-call actions and the background call card. It
// reads the controller on every access and tells `changed` whenever the controller does; the
// actions go to the controller's operations, which check their gates again.
class CallViewModel : public QObject {
    Q_OBJECT
    // "idle", "dialing" or "active".
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY changed)
    Q_PROPERTY(bool ringing READ ringing NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString number READ number NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QString context READ context NOTIFY changed)
    Q_PROPERTY(QString elapsedLabel READ elapsedLabel NOTIFY changed)
    // "Incoming call" or "Outgoing call".
    Q_PROPERTY(QString directionLabel READ directionLabel NOTIFY changed)
    Q_PROPERTY(QString contactEmail READ contactEmail NOTIFY changed)
    // Where the caller's identity came from, or "Call information".
    Q_PROPERTY(QString contactSource READ contactSource NOTIFY changed)
    // The active call's header: "3W" and "Three-way call" while a conference is connected.
    Q_PROPERTY(QString headerInitials READ headerInitials NOTIFY changed)
    Q_PROPERTY(QString headerPhotoNumber READ headerPhotoNumber NOTIFY changed)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY changed)
    Q_PROPERTY(QString headerSubtitle READ headerSubtitle NOTIFY changed)
    Q_PROPERTY(bool keysEnabled READ keysEnabled NOTIFY changed)
    // The twelve keys: value, letters and accessible name for the current mode.
    Q_PROPERTY(QVariantList keys READ keys NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY changed)
    Q_PROPERTY(QString statusDetail READ statusDetail NOTIFY changed)
    Q_PROPERTY(QString backgroundStatus READ backgroundStatus NOTIFY changed)
    Q_PROPERTY(QString backgroundDotColor READ backgroundDotColor NOTIFY changed)
    Q_PROPERTY(bool canControlCall READ canControlCall NOTIFY changed)
    Q_PROPERTY(QString dtmfLabel READ dtmfLabel NOTIFY changed)
    Q_PROPERTY(QString dtmfDigits READ dtmfDigits NOTIFY changed)
    Q_PROPERTY(QString dtmfLine READ dtmfLine NOTIFY changed)
    Q_PROPERTY(bool isKeypadOpen READ isKeypadOpen NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(bool held READ held NOTIFY changed)
    Q_PROPERTY(QString muteLabel READ muteLabel NOTIFY changed)
    Q_PROPERTY(QString holdLabel READ holdLabel NOTIFY changed)
    Q_PROPERTY(bool canHold READ canHold NOTIFY changed)
    Q_PROPERTY(bool canTransfer READ canTransfer NOTIFY changed)
    Q_PROPERTY(bool transferBusy READ transferBusy NOTIFY changed)
    Q_PROPERTY(bool isWarmTransferActive READ isWarmTransferActive NOTIFY changed)
    Q_PROPERTY(bool isTransferOpen READ isTransferOpen NOTIFY changed)
    Q_PROPERTY(QString transferLabel READ transferLabel NOTIFY changed)
    Q_PROPERTY(bool threeWayIdle READ threeWayIdle NOTIFY changed)
    Q_PROPERTY(bool retryOffered READ retryOffered NOTIFY changed)
    Q_PROPERTY(bool canAddCall READ canAddCall NOTIFY changed)
    Q_PROPERTY(QString addCallLabel READ addCallLabel NOTIFY changed)
    Q_PROPERTY(QString endLabel READ endLabel NOTIFY changed)
    Q_PROPERTY(QString transferError READ transferError NOTIFY changed)

public:
    explicit CallViewModel(CallController& controller, QObject* parent = nullptr);

    QString mode() const;
    bool hasSession() const;
    bool ringing() const;
    QString name() const;
    QString number() const;
    QString initials() const;
    QString context() const;
    QString elapsedLabel() const;
    QString directionLabel() const;
    QString contactEmail() const;
    QString contactSource() const;
    QString headerInitials() const;
    QString headerPhotoNumber() const;
    QString headerTitle() const;
    QString headerSubtitle() const;
    bool keysEnabled() const;
    QVariantList keys() const;
    QString statusText() const;
    QString statusColor() const;
    QString statusDetail() const;
    QString backgroundStatus() const;
    QString backgroundDotColor() const;
    bool canControlCall() const;
    QString dtmfLabel() const;
    QString dtmfDigits() const;
    QString dtmfLine() const;
    bool isKeypadOpen() const;
    bool muted() const;
    bool held() const;
    QString muteLabel() const;
    QString holdLabel() const;
    bool canHold() const;
    bool canTransfer() const;
    bool transferBusy() const;
    bool isWarmTransferActive() const;
    bool isTransferOpen() const;
    QString transferLabel() const;
    bool threeWayIdle() const;
    bool retryOffered() const;
    bool canAddCall() const;
    QString addCallLabel() const;
    QString endLabel() const;
    QString transferError() const;

    // The dial pad's sizes for a window of that height, with the pad in `mode` (a value of
    // `mode`; a view passes it so that its sizes follow a change of mode).
    Q_INVOKABLE QVariantMap metrics(double windowHeight, const QString& mode) const;
    // A key of the active pad or the DTMF keypad.
    Q_INVOKABLE void pressKey(const QString& value);
    // A key event on the digit history; true when it is taken.
    Q_INVOKABLE bool dtmfKey(const QString& text, bool modifierHeld, bool autoRepeat);
    Q_INVOKABLE void answer();
    // Calls are audio only: answering with video answers, and the camera and screen sharing
    // controls change nothing.
    Q_INVOKABLE void answerVideo();
    Q_INVOKABLE void toggleCamera() {}
    Q_INVOKABLE void toggleScreenShare() {}
    Q_INVOKABLE void decline();
    Q_INVOKABLE void endCall();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleHold();
    Q_INVOKABLE void toggleKeypad();
    Q_INVOKABLE void toggleTransferPicker();
    // Add call, or the retry of the three-way set-up while it is offered.
    Q_INVOKABLE void addCallOrRetry();

signals:
    void changed();

private:
    bool conferenceConnected() const;

    CallController& controller_;
};

}  // namespace nembra
