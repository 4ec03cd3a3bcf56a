#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "lib/features/voice/domain/voice_audio_device.h"
#include "lib/features/voice/domain/voice_call.h"
#include "lib/features/voice/domain/voice_connection_phase.h"
#include "lib/features/voice/domain/voice_registration_phase.h"
#include "lib/features/voice/domain/voice_transfer_leg.h"
#include "lib/features/voice/domain/voice_transfer_phase.h"
#include "lib/features/voice/domain/voice_transport_phase.h"
#include "lib/features/voice/domain/voice_video_device.h"

namespace nembra {

// The voice service's snapshot, published after every change. A default-built state is the one
// the voice service starts with.
class VoiceState {
public:
    struct Fields {
        VoiceRegistrationPhase registration = VoiceRegistrationPhase::idle;
        VoiceTransportPhase transport = VoiceTransportPhase::idle;
        bool networkAvailable = true;
        bool sleeping = false;
        // The connection must be treated as broken until it is rebuilt.
        bool connectionStale = false;
        bool recovering = false;
        std::optional<QString> registrationError;
        std::optional<int> registrationStatusCode;
        QList<VoiceAudioDevice> audioInputs;
        QList<VoiceAudioDevice> audioOutputs;
        QList<VoiceVideoDevice> videoInputs;
        // "system" stands for the system's default device.
        QString selectedInputId = QStringLiteral("system");
        QString selectedOutputId = QStringLiteral("system");
        // The call leg the views show and act on.
        std::optional<VoiceCall> currentCall;
        // The user's first call, the one a transfer or conference starts from.
        std::optional<VoiceCall> primaryCall;
        // The consultation call of a warm transfer.
        std::optional<VoiceCall> consultCall;
        VoiceTransferPhase transferPhase = VoiceTransferPhase::idle;
        // The leg the user is talking to during a warm transfer.
        std::optional<VoiceTransferLeg> activeTransferLeg;
        std::optional<QString> transferError;
        // A hold or resume request is waiting for its answer.
        bool holdPending = false;
        std::optional<QString> error;

        bool operator==(const Fields&) const = default;
    };

    // A given value replaces its field. A clear flag resets its field to none and wins over a
    // value given for the same field; clearRegistrationError also clears the status code.
    struct Changes {
        std::optional<VoiceRegistrationPhase> registration;
        std::optional<VoiceTransportPhase> transport;
        std::optional<bool> networkAvailable;
        std::optional<bool> sleeping;
        std::optional<bool> connectionStale;
        std::optional<bool> recovering;
        std::optional<QString> registrationError;
        std::optional<int> registrationStatusCode;
        std::optional<QList<VoiceAudioDevice>> audioInputs;
        std::optional<QList<VoiceAudioDevice>> audioOutputs;
        std::optional<QList<VoiceVideoDevice>> videoInputs;
        std::optional<QString> selectedInputId;
        std::optional<QString> selectedOutputId;
        std::optional<VoiceCall> currentCall;
        std::optional<VoiceCall> primaryCall;
        std::optional<VoiceCall> consultCall;
        std::optional<VoiceTransferPhase> transferPhase;
        std::optional<VoiceTransferLeg> activeTransferLeg;
        std::optional<QString> transferError;
        std::optional<bool> holdPending;
        std::optional<QString> error;

        bool clearRegistrationError = false;
        bool clearCurrentCall = false;
        bool clearPrimaryCall = false;
        bool clearConsultCall = false;
        bool clearActiveTransferLeg = false;
        bool clearTransferError = false;
        bool clearError = false;
    };

    VoiceState();
    explicit VoiceState(Fields fields);

    VoiceRegistrationPhase registration() const { return fields_.registration; }
    VoiceTransportPhase transport() const { return fields_.transport; }
    bool networkAvailable() const { return fields_.networkAvailable; }
    bool sleeping() const { return fields_.sleeping; }
    bool connectionStale() const { return fields_.connectionStale; }
    bool recovering() const { return fields_.recovering; }
    const std::optional<QString>& registrationError() const { return fields_.registrationError; }
    const std::optional<int>& registrationStatusCode() const {
        return fields_.registrationStatusCode;
    }
    const QList<VoiceAudioDevice>& audioInputs() const { return fields_.audioInputs; }
    const QList<VoiceAudioDevice>& audioOutputs() const { return fields_.audioOutputs; }
    const QList<VoiceVideoDevice>& videoInputs() const { return fields_.videoInputs; }
    const QString& selectedInputId() const { return fields_.selectedInputId; }
    const QString& selectedOutputId() const { return fields_.selectedOutputId; }
    // Cameras are never selected.
    QString selectedCameraId() const { return QStringLiteral("system"); }
    const std::optional<VoiceCall>& currentCall() const { return fields_.currentCall; }
    const std::optional<VoiceCall>& primaryCall() const { return fields_.primaryCall; }
    const std::optional<VoiceCall>& consultCall() const { return fields_.consultCall; }
    VoiceTransferPhase transferPhase() const { return fields_.transferPhase; }
    const std::optional<VoiceTransferLeg>& activeTransferLeg() const {
        return fields_.activeTransferLeg;
    }
    const std::optional<QString>& transferError() const { return fields_.transferError; }
    bool holdPending() const { return fields_.holdPending; }
    const std::optional<QString>& error() const { return fields_.error; }

    VoiceConnectionPhase connectionPhase() const;
    // Registered over a connected, fresh transport while online and awake: calls can be made.
    bool connectionUsable() const;

    // The registrar turned the credentials down (401, 403 or 404), so retrying will not help.
    bool registrationRejected() const;

    VoiceState copyWith(const Changes& changes) const;

    bool operator==(const VoiceState&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
