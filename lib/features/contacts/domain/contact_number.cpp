/*
 * Strips separators, sets short extensions aside and rewrites the international prefixes, so that
 * differently written forms of one number end as the same text.
 */
#include "lib/features/contacts/domain/contact_number.h"

#include <QRegularExpression>

namespace nembra {

std::optional<QString> normalizeContactNumber(const QString& text) {
    static const QRegularExpression written(QStringLiteral("^\\+?[0-9\\s().-]+$"));
    static const QRegularExpression separators(QStringLiteral("[\\s().-]"));
    static const QRegularExpression extension(QStringLiteral("^\\d{1,5}$"));
    static const QRegularExpression international(QStringLiteral("^\\+[1-9]\\d{6,14}$"));

    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("sip:")) || t.startsWith(QLatin1String("sips:"))) {
        t = t.mid(t.indexOf(QLatin1Char(':')) + 1).section(QLatin1Char('@'), 0, 0);
    }
    if (!written.match(t).hasMatch()) {
        return std::nullopt;
    }
    QString d = t.remove(separators);
    // Tested before the prefixes are rewritten: "00123" stays an extension and does not turn into
    // "+123".
    if (extension.match(d).hasMatch()) {
        return d;
    }
    if (d.startsWith(QLatin1String("00"))) {
        d = QLatin1Char('+') + d.mid(2);
    }
    // "011442079460123" has 15 digits and becomes "+442079460123"; the 11-digit "01112345678"
    // merely gets a "+" and then fails the pattern, which wants 1 to 9 first.
    if (d.startsWith(QLatin1String("011")) && d.size() > 11) {
        d = QLatin1Char('+') + d.mid(3);
    }
    if (!d.startsWith(QLatin1Char('+'))) {
        d = (d.size() == 10 ? QStringLiteral("+1") : QStringLiteral("+")) + d;
    }
    if (!international.match(d).hasMatch()) {
        return std::nullopt;
    }
    return d;
}

}  // namespace nembra
