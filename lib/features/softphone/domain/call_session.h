#pragma once

#include <QString>
#include <optional>

#include "lib/features/softphone/domain/call_direction.h"
#include "lib/features/softphone/domain/call_phase.h"

namespace nembra {

// The call as the phone views show it, built from the current call leg and the caller identity.
// Calls are audio only and always on the speaker, so the speaker, video, camera and
// screen-sharing flags are fixed.
class CallSession {
public:
    struct Fields {
        // The caller identity's name, else the call's name.
        QString name;
        QString number;
        QString initials;
        CallDirection direction = CallDirection::outgoing;
        CallPhase phase = CallPhase::dialing;
        // A line about the identified caller, such as company and job title; empty until then.
        QString contactContext;
        QString contactEmail;
        // A short label of where the identity came from; empty until identified.
        QString contactSource;
        bool isMuted = false;
        bool isHeld = false;

        bool operator==(const Fields&) const = default;
    };

    struct Changes {
        std::optional<QString> name;
        std::optional<QString> initials;
        std::optional<CallPhase> phase;
        std::optional<QString> contactContext;
        std::optional<QString> contactEmail;
        std::optional<QString> contactSource;
        std::optional<bool> isMuted;
        std::optional<bool> isHeld;
    };

    explicit CallSession(Fields fields);

    const QString& name() const { return fields_.name; }
    const QString& number() const { return fields_.number; }
    const QString& initials() const { return fields_.initials; }
    CallDirection direction() const { return fields_.direction; }
    CallPhase phase() const { return fields_.phase; }
    const QString& contactContext() const { return fields_.contactContext; }
    const QString& contactEmail() const { return fields_.contactEmail; }
    const QString& contactSource() const { return fields_.contactSource; }
    bool isMuted() const { return fields_.isMuted; }
    bool isHeld() const { return fields_.isHeld; }
    bool isSpeaker() const { return true; }
    bool isVideo() const { return false; }
    bool isCameraEnabled() const { return true; }
    bool isScreenSharing() const { return false; }

    CallSession copyWith(const Changes& changes) const;

    bool operator==(const CallSession&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
