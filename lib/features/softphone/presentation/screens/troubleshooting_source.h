#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

#include "lib/features/voice/domain/voice_connection_phase.h"
#include "lib/features/voice/domain/voice_registration_phase.h"
#include "lib/features/voice/domain/voice_transport_phase.h"

namespace nembra {

// The voice connection as the troubleshooting view and the support report show it.
struct TroubleshootingVoiceFacts {
    VoiceConnectionPhase connectionPhase = VoiceConnectionPhase::notConfigured;
    VoiceRegistrationPhase registration = VoiceRegistrationPhase::idle;
    VoiceTransportPhase transport = VoiceTransportPhase::idle;
    bool networkAvailable = true;
    bool sleeping = false;
    bool connectionStale = false;
    std::optional<int> registrationStatusCode;
};

// What the troubleshooting view reads of the session controller and the refresh it runs. Its
// model is told of every change by its owner (`TroubleshootingModel::refresh`).
class TroubleshootingSession {
public:
    virtual ~TroubleshootingSession() = default;

    virtual TroubleshootingVoiceFacts voiceFacts() const = 0;
    virtual bool isSynchronizing() const = 0;
    // A synchronisation has succeeded since sign-in.
    virtual bool hasSynchronized() const = 0;
    // The last synchronisation's message, none when it reached the service.
    virtual std::optional<QString> synchronizationMessage() const = 0;
    [[nodiscard]] virtual QCoro::Task<void> synchronize() = 0;
};

// The desktop services the view's report actions use. Failures are thrown.
class TroubleshootingPlatform {
public:
    virtual ~TroubleshootingPlatform() = default;

    virtual void copyText(const QString& text) = 0;
    // The path the user chose in the save dialog, none when cancelled.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> chooseSaveFile(
        QString suggestedName) = 0;
    // Writes `bytes` to `path`, replacing a file already there.
    virtual void writeFile(const QString& path, const QByteArray& bytes) = 0;
};

}  // namespace nembra
