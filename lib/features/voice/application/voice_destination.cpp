/*
 * Sorts the input by form and digit count, setting an extension aside first so that its digits do
 * not count towards the number's length.
 */
#include "lib/features/voice/application/voice_destination.h"

#include <QRegularExpression>

#include "lib/features/softphone/domain/dial_text.h"

namespace nembra {

QString normalizeDestination(const QString& destination) {
    const QString trimmed = destination.trimmed();
    if (trimmed.startsWith(u'*') || trimmed.contains(u'@')) {
        return trimmed;
    }
    static const QRegularExpression extensionPattern(
        QStringLiteral(R"(^(.*?)(?:ext|x)\s*(\d+)\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    QString base = trimmed;
    QString extension;
    // "(555) 010-1234 x12" splits into a ten-digit base and "12", giving "+15550101234;ext=12".
    if (const auto match = extensionPattern.match(trimmed); match.hasMatch()) {
        base = match.captured(1);
        extension = match.captured(2);
    }
    const QString digits = digitsOf(base);
    // Returns the whole text, extension included: "front desk x12" stays as it is.
    if (digits.isEmpty()) {
        return trimmed;
    }
    QString number;
    if (base.trimmed().startsWith(u'+')) {
        number = u'+' + digits;
    } else if (digits.size() == 10) {
        number = u"+1"_qs + digits;
    } else if (digits.size() == 11 && digits.startsWith(u'1')) {
        number = u'+' + digits;
    } else {
        // Other lengths, such as a short internal "204", get no prefix.
        number = digits;
    }
    if (!extension.isEmpty()) {
        number += u";ext="_qs + extension;
    }
    return number;
}

}  // namespace nembra
