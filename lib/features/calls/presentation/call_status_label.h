#pragma once

#include <QString>
#include <optional>

#include "lib/features/three_way/domain/three_way_phase.h"
#include "lib/features/voice/domain/voice_transfer_leg.h"
#include "lib/features/voice/domain/voice_transfer_phase.h"

namespace nembra {

// A short upper-case state text with the palette colour that tells its kind: "greenInk" while
// talking, "yellowInk" while waiting, "primaryInk" while a step runs, "coralInk" on failure.
struct CallStatusLabel {
    QString text;
    QString colorName;
    // The text at the right of the active call's header.
    QString detail;

    bool operator==(const CallStatusLabel&) const = default;
};

// What the active call's header knows of the call.
struct ActiveCallState {
    bool isHeld = false;
    QString elapsedLabel;
    VoiceTransferPhase transferPhase = VoiceTransferPhase::idle;
    std::optional<VoiceTransferLeg> activeTransferLeg;
    std::optional<QString> transferringTo;
    // None while no three-way flow runs.
    std::optional<ThreeWayPhase> conferencePhase;
};

// The status of the dial pad's active header: the three-way phase decides while a flow runs,
// else the transfer phase.
CallStatusLabel activeCallStatus(const ActiveCallState& state);

// The status line of the background call card.
QString backgroundCallStatus(VoiceTransferPhase phase, std::optional<VoiceTransferLeg> leg,
                             bool dialing, bool held);

// The label over the digits sent on the leg the user talks to.
QString dtmfLegLabel(std::optional<VoiceTransferLeg> leg);

}  // namespace nembra
