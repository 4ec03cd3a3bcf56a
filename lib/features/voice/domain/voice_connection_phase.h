#pragma once

#include <QString>

namespace nembra {

// The phone's connection as the user sees it, derived from the voice state.
enum class VoiceConnectionPhase {
    notConfigured,
    connecting,
    registered,
    reconnecting,
    offline,
    suspended,
    failed,
};

// The technical state shown in settings and troubleshooting ("Registration failed").
QString label(VoiceConnectionPhase phase);
// The user's availability shown next to the profile: the label, except "Available" when
// registered.
QString availabilityLabel(VoiceConnectionPhase phase);

}  // namespace nembra
