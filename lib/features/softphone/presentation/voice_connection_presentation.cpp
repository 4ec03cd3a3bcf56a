/*
 * Maps a connection phase to the palette colour name and the status text of the account menu,
 * without any state.
 */
#include "lib/features/softphone/presentation/voice_connection_presentation.h"

namespace nembra {

QString connectionColorName(VoiceConnectionPhase phase) {
    switch (phase) {
        case VoiceConnectionPhase::registered:
            return QStringLiteral("green");
        case VoiceConnectionPhase::connecting:
        case VoiceConnectionPhase::reconnecting:
            return QStringLiteral("yellow");
        case VoiceConnectionPhase::failed:
            return QStringLiteral("coral");
        // Listed instead of using a default, so that a compiler can warn when a phase is added.
        case VoiceConnectionPhase::notConfigured:
        case VoiceConnectionPhase::offline:
        case VoiceConnectionPhase::suspended:
            break;
    }
    return QStringLiteral("text3");
}

QString profileLabel(VoiceConnectionPhase phase, bool hasCall) {
    if (!hasCall) {
        return availabilityLabel(phase);
    }
    if (phase == VoiceConnectionPhase::registered) {
        return QStringLiteral("In call");
    }
    // A call while reconnecting gives "In call · " followed by that phase's label.
    return QStringLiteral("In call · ") + label(phase);
}

}  // namespace nembra
