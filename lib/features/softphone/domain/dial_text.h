#pragma once

#include <QString>

namespace nembra {

// A text typed to find or dial someone is read two ways: as a name to search for, or as a
// number. These rules decide which and give the forms that searches compare.

// True when the text holds anything but digits, "+", "*", "#", blanks, "(", ")", "." and "-".
bool dialerTextIsName(const QString& text);
// Only digits, "*" and "#" are kept, with one leading "+" when the text began with one.
QString sanitizeDialerText(const QString& text);
// Trimmed, each run of blanks made one blank, lower case.
QString dialerSearchText(const QString& text);
// The sanitised text without its leading "+".
QString dialerNumberKey(const QString& text);
// Only ASCII digits count as digits.
inline bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
// The text's digits in their order, everything else left out.
QString digitsOf(const QString& text);

}  // namespace nembra
