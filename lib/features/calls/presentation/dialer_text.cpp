#include "lib/features/calls/presentation/dialer_text.h"

#include <QRegularExpression>
#include <algorithm>

namespace nembra {

namespace {

bool isNumberDecoration(QChar c) {
    return c.isSpace() || c == u'(' || c == u')' || c == u'.' || c == u'-';
}

// Only ASCII digits count as digits.
bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

bool dialerTextIsName(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return !(isAsciiDigit(c) || c == u'+' || c == u'*' || c == u'#' || isNumberDecoration(c));
    });
}

QString sanitizeDialerText(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (QChar c : text) {
        if (isAsciiDigit(c) || c == u'*' || c == u'#' || c == u'+')
            kept.append(c);
    }
    const bool leadingPlus = kept.startsWith(u'+');
    kept.remove(u'+');
    return leadingPlus ? QStringLiteral("+") + kept : kept;
}

QString dialerSearchText(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.trimmed().replace(blanks, QStringLiteral(" ")).toLower();
}

QString dialerNumberKey(const QString& text) {
    QString key = sanitizeDialerText(text);
    if (key.startsWith(u'+'))
        key.remove(0, 1);
    return key;
}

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
    const auto remap = [&](int offset) {
        const int clamped = std::clamp(offset, 0, int(edit.text.size()));
        const int moved = int(sanitizeDialerText(edit.text.left(clamped)).size());
        return std::min(moved, int(text.size()));
    };
    return {text, remap(edit.selectionStart), remap(edit.selectionEnd), false};
}

}  // namespace nembra
