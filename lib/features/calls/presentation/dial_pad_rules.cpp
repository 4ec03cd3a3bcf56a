/*
 * Decides the dial pad's mode, sizes, key state and texts from the values passed in, keeping no
 * state. The mode derived from the session's phase is what the key rules take as input.
 */
#include "lib/features/calls/presentation/dial_pad_rules.h"

namespace nembra {

// An empty phase equals none of the values, so having no session gives idle, as does any phase
// other than active and dialing.
DialPadMode dialPadMode(std::optional<CallPhase> sessionPhase) {
    if (sessionPhase == CallPhase::active)
        return DialPadMode::active;
    if (sessionPhase == CallPhase::dialing)
        return DialPadMode::dialing;
    return DialPadMode::idle;
}

DialPadMetrics dialPadMetrics(double windowHeight) {
    // A height of exactly 800 keeps the default sizes. Compact keys make the keypad 3 * 56 + 2 *
    // 14 = 196 wide instead of 229.
    if (windowHeight < kCompactWindowHeight)
        return {.compact = true,
                .keyDiameter = 56,
                .rowGap = 10,
                .gapAboveKeys = 10,
                .transferOverlayTop = 104};
    return {};
}

bool dialPadKeysEnabled(DialPadMode mode, bool canControlCall, bool hasSession) {
    // Idle mode alone does not prove that there is no call, since it also covers other session
    // phases; hence the separate hasSession.
    return mode == DialPadMode::active ? canControlCall : !hasSession;
}

QString dialKeyAccessibleName(DialPadMode mode, const QString& value, const QString& letters) {
    if (mode == DialPadMode::active)
        return QStringLiteral("Send ") + value;
    return letters.isEmpty() ? value : value + u' ' + letters;
}

bool idleCallEnabled(const IdleCallState& state) {
    return state.canStartCall && !state.destination.isEmpty();
}

QString idleCallTooltip(const IdleCallState& state) {
    if (state.canStartCall) {
        return state.destination.isEmpty() ? QStringLiteral("Enter a number")
                                           : QStringLiteral("Call ") + state.destination;
    }
    if (state.ringing)
        return QStringLiteral("A call is ringing");
    return QStringLiteral("Waiting for softphone registration");
}

QString holdLabel(bool held, bool pending) {
    // While pending, held is still the state being left, so a held call reads "Resuming…".
    if (pending)
        return held ? QStringLiteral("Resuming…") : QStringLiteral("Holding…");
    return held ? QStringLiteral("Resume") : QStringLiteral("Hold");
}

}  // namespace nembra
