#pragma once

#include <QString>

namespace nembra {

// A key event as the digit history sees it.
struct DtmfKeyEvent {
    QString text;
    // Control, Meta (Command) or Alt (Option) is held.
    bool modifierHeld = false;
    bool autoRepeat = false;
    bool release = false;
};

// What the history does with a key event: leave it to other handlers, or take it and maybe
// send its digit.
struct DtmfKeyDecision {
    bool handled = false;
    // The digit to send; empty when nothing is sent.
    QString send;

    bool operator==(const DtmfKeyDecision&) const = default;
};

// Takes exactly one of 0-9, "*" and "#" without a modifier, and sends it on a first key press
// while the call can be controlled; repeats and releases are taken but send nothing.
DtmfKeyDecision dtmfKeyDecision(const DtmfKeyEvent& event, bool canControlCall);

// The history's digit line: the digits, or a hint while none were sent.
QString dtmfDigitLine(const QString& digits, bool canControlCall);

}  // namespace nembra
