#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "lib/features/three_way/domain/three_way_models.h"
#include "lib/features/three_way/domain/three_way_phase.h"
#include "lib/features/voice/domain/voice_call.h"

namespace nembra {

// What the conference panel reads and calls of the three-way flow beyond the call controller.
class ConferenceFlow {
public:
    virtual ~ConferenceFlow() = default;

    virtual ThreeWayPhase phase() const = 0;
    virtual bool working() const = 0;
    virtual std::optional<QString> error() const = 0;
    virtual std::optional<QString> removingParticipant() const = 0;
    virtual std::optional<VoiceCall> original() const = 0;
    virtual std::optional<VoiceCall> consultation() const = 0;
    virtual std::optional<ThreeWayOperation> operation() const = 0;
    virtual bool canCancel() const = 0;
    virtual bool canMerge() const = 0;

    // Started and left to run; the flow's state shows their progress.
    virtual void dial(const QString& number, std::optional<QString> name) = 0;
    virtual void merge() = 0;
    virtual void cancel() = 0;
    virtual void endAll() = 0;
    virtual void removeParticipant(const ThreeWayParticipant& participant) = 0;
    virtual void retryProvisioning() = 0;
};

}  // namespace nembra
