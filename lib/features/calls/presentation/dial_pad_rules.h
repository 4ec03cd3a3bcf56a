#pragma once

#include <QString>
#include <optional>

#include "lib/features/softphone/domain/call_phase.h"

namespace nembra {

// The dial pad's three modes: the idle dialer's keypad, an outgoing call being set up, and the
// active call's DTMF pad.
enum class DialPadMode { idle, dialing, active };

DialPadMode dialPadMode(std::optional<CallPhase> sessionPhase);

// Sizes of the dial pad, smaller in windows less than 800 px high.
struct DialPadMetrics {
    bool compact = false;
    double keyDiameter = 67;
    double rowGap = 14;
    double gapAboveKeys = 18;
    double transferOverlayTop = 126;

    static constexpr double kKeyGap = 14;
    static constexpr double kHeaderHeight = 66;

    double keypadWidth() const { return 3 * keyDiameter + 2 * kKeyGap; }
    double gapBelowKeys(DialPadMode mode) const { return mode == DialPadMode::idle ? rowGap : 2; }

    bool operator==(const DialPadMetrics&) const = default;
};

inline constexpr double kCompactWindowHeight = 800;

DialPadMetrics dialPadMetrics(double windowHeight);

// The keys work in active mode while the call can be controlled, in the other modes only while
// no call exists.
bool dialPadKeysEnabled(DialPadMode mode, bool canControlCall, bool hasSession);

// "Send 5" in active mode, else "5 JKL" (or "1" for a key without letters).
QString dialKeyAccessibleName(DialPadMode mode, const QString& value, const QString& letters);

// What the idle call button knows.
struct IdleCallState {
    QString destination;
    bool canStartCall = false;
    // An incoming call rings.
    bool ringing = false;
};

bool idleCallEnabled(const IdleCallState& state);
// "Call <destination>" or "Enter a number"; while calling is not possible, why: a call rings
// in, or the softphone is not yet registered.
QString idleCallTooltip(const IdleCallState& state);

// The hold control's text: pending, held or not.
QString holdLabel(bool held, bool pending);

}  // namespace nembra
