#pragma once

#include <QString>

#include "lib/features/voice/domain/voice_connection_phase.h"

namespace nembra {

// The palette colour name of a connection phase: "green" registered, "yellow" while
// connecting, "coral" failed, "text3" otherwise.
QString connectionColorName(VoiceConnectionPhase phase);

// The account menu's status text: the availability without a call, "In call" during a call
// while registered, else "In call · " and the phase's label.
QString profileLabel(VoiceConnectionPhase phase, bool hasCall);

}  // namespace nembra
