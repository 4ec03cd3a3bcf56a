/*
 * Decides what number a text would dial and tidies each edit of the field. Both functions leave
 * names alone and use the same sanitiser for the rest.
 */
#include "lib/features/calls/presentation/dialer_text.h"

#include <algorithm>

namespace nembra {

QString dialerDestination(const QString& text) {
    if (dialerTextIsName(text))
        return {};
    const bool hasKey = std::any_of(text.begin(), text.end(), [](QChar c) {
        return isAsciiDigit(c) || c == u'*' || c == u'#';
    });
    return hasKey ? sanitizeDialerText(text) : QString();
}

DialerEdit formatDialerEdit(const DialerEdit& edit) {
    if (edit.composing || dialerTextIsName(edit.text))
        return edit;
    const QString text = sanitizeDialerText(edit.text);
    // If the 4 characters before an offset sanitise to 2, the offset becomes 2. Offsets outside
    // the text are clamped first.
    const auto remap = [&](int offset) {
        const int clamped = std::clamp(offset, 0, int(edit.text.size()));
        const int moved = int(sanitizeDialerText(edit.text.left(clamped)).size());
        return std::min(moved, int(text.size()));
    };
    return {text, remap(edit.selectionStart), remap(edit.selectionEnd), false};
}

}  // namespace nembra
