#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "lib/core/observe/listener_list.h"
#include "lib/features/softphone/domain/presence.h"
#include "lib/features/voice/domain/completed_voice_call.h"
#include "lib/features/voice/domain/voice_credentials.h"
#include "lib/features/voice/domain/voice_state.h"
#include "lib/features/voice/domain/voice_transfer_leg.h"

namespace nembra {

// The telephony engine as the rest of the application holds it: the SIP registration of one
// device, its calls, the audio devices and the colleagues' presence.
//
// Everything runs on the event loop. The service publishes what it knows as VoiceState
// snapshots: after every change it tells its state listeners, which read state() again. Only
// the lifecycle operations (configure, disconnect, reconnect), the device selections and
// answer (when the chosen microphone is gone) fail towards the caller, with
// std::exception-derived errors; everything else reports through state() (error,
// registrationError, transferError) or a truth-value result.
class VoiceService {
public:
    virtual ~VoiceService() = default;

    // --- What the service publishes

    virtual const VoiceState& state() const = 0;
    // Raised by one for every message-waiting notification; listeners refresh the voicemail list.
    virtual int voicemailRevision() const = 0;
    // Watched extensions the service knows something about; absent ones are unknown.
    virtual QHash<QString, Presence> contactPresence() const = 0;

    // Called after every change of state(), voicemailRevision() or contactPresence().
    [[nodiscard]] virtual ListenerSubscription addStateListener(std::function<void()> listener) = 0;
    // Called once for every finished call, for the call history. Ends with dispose().
    [[nodiscard]] virtual ListenerSubscription addCompletedCallListener(
        std::function<void(const CompletedVoiceCall&)> listener) = 0;

    // --- Lifecycle (one step at a time, in the order asked)

    // Registers the device. Matching credentials (VoiceCredentials::matches) that are already
    // registered, connecting or in a call change nothing; other credentials end the current
    // registration and its calls first. Nothing starts while offline or asleep.
    [[nodiscard]] virtual QCoro::Task<> configure(VoiceCredentials credentials) = 0;
    // Ends every call, removes the registration (waiting for it at most 2 s) and forgets the
    // credentials.
    [[nodiscard]] virtual QCoro::Task<> disconnect() = 0;
    // Rebuilds the SIP connection with the credentials in force; deferred until a call ends.
    [[nodiscard]] virtual QCoro::Task<> reconnect() = 0;
    // What the connection supervisor learned: `invalidate` marks the connection stale; none
    // keeps a flag as it is. Starts and stops nothing.
    virtual void updateConnectionEnvironment(bool invalidate, std::optional<bool> networkAvailable,
                                             std::optional<bool> sleeping) = 0;
    // Final: stops the SIP stack without un-REGISTER; nothing is published afterwards.
    virtual void dispose() = 0;

    // --- Calls

    // Places an audio call to what the user typed or picked. False, with state().error, when
    // the phone is not ready, another call is up or the call could not be started. `video` is
    // accepted and ignored.
    [[nodiscard]] virtual QCoro::Task<bool> makeCall(QString destination,
                                                     std::optional<QString> name, bool video) = 0;
    // Answers the incoming call, audio only.
    [[nodiscard]] virtual QCoro::Task<> answer() = 0;
    // Refuses the incoming call (603).
    virtual void decline() = 0;
    // Ends every call leg (or the whole conference).
    virtual void hangup() = 0;
    virtual void toggleMute() = 0;
    // RFC 2833 tones of 100 ms with 50 ms gaps, on the active call.
    virtual void sendDtmf(QString tones) = 0;

    // --- Hold and transfers

    virtual void toggleHold() = 0;
    [[nodiscard]] virtual QCoro::Task<bool> blindTransfer(QString destination) = 0;
    // Holds the primary call and dials the consultation leg.
    [[nodiscard]] virtual QCoro::Task<bool> startConsultTransfer(QString destination,
                                                                 std::optional<QString> name) = 0;
    virtual void switchTransferLeg(VoiceTransferLeg leg) = 0;
    virtual void cancelConsultTransfer() = 0;
    [[nodiscard]] virtual QCoro::Task<bool> completeAttendedTransfer() = 0;

    // --- Audio devices ("system" stands for no explicit choice)

    // Lists the devices again; `requestPermission` captures the microphone once first.
    [[nodiscard]] virtual QCoro::Task<> refreshAudioDevices(bool requestPermission) = 0;
    // Fail when the device is no longer listed.
    [[nodiscard]] virtual QCoro::Task<> selectAudioOutput(QString speakerId) = 0;
    [[nodiscard]] virtual QCoro::Task<> selectAudioInput(QString microphoneId) = 0;

    // --- Presence

    // Replaces the set of colleagues' extensions whose dialog state is watched.
    virtual void watchPresence(QStringList extensions) = 0;
};

}  // namespace nembra
