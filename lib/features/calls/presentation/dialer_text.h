#pragma once

#include <QString>

#include "lib/features/softphone/domain/dial_text.h"

namespace nembra {

// The dialer's own rules over the field's text; the rules it shares with every contact search
// are in dial_text.h.

// The number that dialling the text would call; empty for a name or a text without keys.
QString dialerDestination(const QString& text);

// One edit of the field: its text with the selection (anchor and cursor offsets) and whether an
// input method is composing.
struct DialerEdit {
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;
    bool composing = false;

    bool operator==(const DialerEdit&) const = default;
};

// Keeps a name or a composing edit as typed; otherwise sanitises the text and moves each end of
// the selection to the sanitised length of the text before it.
DialerEdit formatDialerEdit(const DialerEdit& edit);

}  // namespace nembra
