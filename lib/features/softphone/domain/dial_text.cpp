/*
 * Classifies typed text as name or number and reduces it to the forms that searches compare.
 */
#include "lib/features/softphone/domain/dial_text.h"

#include <QRegularExpression>
#include <algorithm>

namespace nembra {

namespace {

bool isNumberDecoration(QChar c) {
    return c.isSpace() || c == u'(' || c == u')' || c == u'.' || c == u'-';
}

}  // namespace

// An empty text holds no disqualifying character and so is not a name.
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
    // The plus counts as leading when no digit, "*" or "#" was kept before it: "(+49) 3+0" gives
    // "+4930", while "4+9" gives "49".
    const bool leadingPlus = kept.startsWith(u'+');
    kept.remove(u'+');
    return leadingPlus ? QStringLiteral("+") + kept : kept;
}

QString digitsOf(const QString& text) {
    QString digits;
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits), isAsciiDigit);
    return digits;
}

QString dialerSearchText(const QString& text) {
    // Static, so the pattern is built once rather than for each field searched.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.trimmed().replace(blanks, QStringLiteral(" ")).toLower();
}

QString dialerNumberKey(const QString& text) {
    QString key = sanitizeDialerText(text);
    if (key.startsWith(u'+'))
        key.remove(0, 1);
    return key;
}

}  // namespace nembra
