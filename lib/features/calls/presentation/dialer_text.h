#pragma once

#include <QString>

namespace nembra {

// What the dialer's field holds is read two ways: as a name to search for, or as a number to
// dial. These rules decide which and give the forms the dialer compares and dials.

// True when the text holds anything but digits, "+", "*", "#", blanks, "(", ")", "." and "-".
bool dialerTextIsName(const QString& text);
// Only digits, "*" and "#" are kept, with one leading "+" when the text began with one.
QString sanitizeDialerText(const QString& text);
// Trimmed, each run of blanks made one blank, lower case.
QString dialerSearchText(const QString& text);
// The sanitised text without its leading "+".
QString dialerNumberKey(const QString& text);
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
