/*
 * Turns a tel: or callto: link into a number and an optional context, and refuses everything else
 * by exception. parse() works from the outside in: raw characters and length, scheme, fragment,
 * contact query, percent-decoding, then the number and its parameters. The query is split before
 * its parts are decoded, so an escaped "&" or "=" inside a value is not taken for a separator.
 * Refusals go through refuse() and carry a text meant for the user.
 */
#include "lib/features/phone_links/domain/phone_link.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>

namespace nembra {

namespace {

constexpr qsizetype kMaxLinkLength = 2048;

const QString kInvalidLink = QStringLiteral("Invalid phone link.");
const QString kUnsupportedScheme =
    QStringLiteral("Only tel: and numeric callto: links are supported.");
const QString kFragment = QStringLiteral("Phone-link fragments are not supported.");
const QString kEncoding = QStringLiteral("Invalid phone-link encoding.");
const QString kNoNumber = QStringLiteral("The link must contain a phone number.");
const QString kBadParameter = QStringLiteral("Invalid phone-link parameter.");
const QString kUnsupportedParameter =
    QStringLiteral("This phone-link parameter is not supported. Use the dialer instead.");
const QString kBadContext = QStringLiteral("Unsupported phone context.");
const QString kBadQuery = QStringLiteral("Unsupported phone-link query.");
const QString kNotPhoneNumber = QStringLiteral("The contact link must identify a phone number.");

// Being noreturn, it lets the code after a check rely on that check, for instance when it reads an
// optional.
[[noreturn]] void refuse(const QString& message) {
    throw PhoneLinkFormatError(message);
}

bool isControl(QChar c) {
    return c.unicode() <= 0x1F || c.unicode() == 0x7F;
}

bool holdsControl(const QString& text) {
    return std::any_of(text.begin(), text.end(), isControl);
}

// Percent-decodes `text` as UTF-8; nothing when an escape is cut short or not hexadecimal, or
// the bytes are no valid UTF-8.
std::optional<QString> percentDecoded(QString text, bool plusIsSpace) {
    // Finds a "%" without two hexadecimal digits behind it: "%2B" passes, "%2" and "%ZZ" do not.
    // The decoding below would not report them.
    static const QRegularExpression brokenEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (brokenEscape.match(text).hasMatch()) {
        return std::nullopt;
    }
    if (plusIsSpace) {
        // Done before decoding, so that an escaped plus stays one: "a+b%2Bc" becomes "a b+c".
        text.replace(QLatin1Char('+'), QLatin1Char(' '));
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decoded;
}

// The part after "?": contact metadata that some programs add. Only checked, never kept.
void validateContactQuery(const QString& query) {
    const QSet<QString> known{QStringLiteral("handleType"), QStringLiteral("contactIdentifier")};
    QSet<QString> seen;
    std::optional<QString> handleType;
    for (const QString& part : query.split(QLatin1Char('&'))) {
        // Refuses "a", "a=b=c" and the empty part that a lone "?" or a trailing "&" leaves.
        if (part.count(QLatin1Char('=')) != 1) {
            refuse(kBadQuery);
        }
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        const auto name = percentDecoded(part.left(equals), true);
        const auto value = percentDecoded(part.mid(equals + 1), true);
        if (!name || !value) {
            refuse(kEncoding);
        }
        if (seen.contains(*name) || !known.contains(*name) || value->isEmpty() ||
            holdsControl(*value)) {
            refuse(kBadQuery);
        }
        seen.insert(*name);
        if (*name == QLatin1String("handleType")) {
            handleType = *value;
        }
    }
    // An absent handleType differs from the text as well, so a query without it is refused;
    // contactIdentifier may be missing.
    if (handleType != QStringLiteral("phoneNumber")) {
        refuse(kNotPhoneNumber);
    }
}

QString withoutSeparators(QString number) {
    // Other characters stay in and make isDialableNumber() fail. "+1 (555) 010-0199" becomes
    // "+15550100199".
    static const QString separators = QStringLiteral(" ().-\u00A0\u202F");
    number.removeIf([](QChar c) { return separators.contains(c); });
    return number;
}

bool isDialableNumber(const QString& number) {
    static const QRegularExpression pattern(QStringLiteral("^\\+?[0-9]{1,32}$"));
    return pattern.match(number).hasMatch();
}

QString contextOf(const QStringList& parameters, const QString& number) {
    static const QRegularExpression contextPattern(QStringLiteral("^[A-Za-z0-9.-]+$"));
    std::optional<QString> context;
    for (const QString& parameter : parameters) {
        const qsizetype equals = parameter.indexOf(QLatin1Char('='));
        // An empty name or value is refused, and so is the empty parameter left by a trailing ";".
        if (parameter.count(QLatin1Char('=')) != 1 || equals == 0 ||
            equals == parameter.size() - 1) {
            refuse(kBadParameter);
        }
        if (parameter.left(equals).toLower() != QLatin1String("phone-context")) {
            refuse(kUnsupportedParameter);
        }
        const QString value = parameter.mid(equals + 1);
        // One context at most, and none beside a number with "+". "200;phone-context=Example.com"
        // gives the number 200 and the context "example.com".
        if (context || number.startsWith(QLatin1Char('+')) ||
            !contextPattern.match(value).hasMatch()) {
            refuse(kBadContext);
        }
        context = value.toLower();
    }
    return context.value_or(QString());
}

}  // namespace

PhoneLinkFormatError::PhoneLinkFormatError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

PhoneLink PhoneLink::parse(const QString& link) {
    // Raw blanks are refused here, but an escaped "%20" passes and is removed later as a
    // separator.
    if (link.size() > kMaxLinkLength || std::any_of(link.begin(), link.end(), [](QChar c) {
            return c.unicode() <= 0x20 || c.unicode() == 0x7F;
        })) {
        refuse(kInvalidLink);
    }
    QString rest;
    if (link.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) {
        rest = link.mid(4);
    } else if (link.startsWith(QLatin1String("callto:"), Qt::CaseInsensitive)) {
        rest = link.mid(7);
    } else {
        refuse(kUnsupportedScheme);
    }
    if (rest.startsWith(QStringLiteral("//"))) {
        rest = rest.mid(2);
    }
    if (rest.contains(QLatin1Char('#'))) {
        refuse(kFragment);
    }
    if (const qsizetype question = rest.indexOf(QLatin1Char('?')); question >= 0) {
        validateContactQuery(rest.mid(question + 1));
        rest = rest.left(question);
    }
    // A plus stays a plus here, because it can open the number.
    const auto decoded = percentDecoded(rest, false);
    if (!decoded) {
        refuse(kEncoding);
    }
    QStringList pieces = decoded->split(QLatin1Char(';'));
    const QString number = withoutSeparators(pieces.takeFirst());
    // "$" also matches before a final line feed, so "200%0A" would pass the number pattern; the
    // control check refuses it, and covers the parameters too.
    if (!isDialableNumber(number) || holdsControl(*decoded)) {
        refuse(kNoNumber);
    }
    const QString context = contextOf(pieces, number);
    return PhoneLink{number, context.isEmpty() ? std::nullopt : std::optional(context)};
}

QString PhoneLink::fingerprint() const {
    // Neither part of a parsed link can contain ";", so different links cannot share a
    // fingerprint: "200;" is not "200;example.com".
    return number + QLatin1Char(';') + context.value_or(QString());
}

}  // namespace nembra
