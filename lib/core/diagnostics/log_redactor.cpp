/*
 * Every overload of clean ends in one fixed chain of replacements, except that a failing text form
 * or an exception of unknown type gives a set marker instead. Registered secrets are replaced
 * first, by exact text; the pattern rules then run in order, each on the output of the one before,
 * and the SIP body and the excess length go last. The instance holds just the salt and the secret
 * list, so a secret masks only texts cleaned after its registration. Pseudonyms are made apart
 * from this chain, from the salt and the value alone.
 */
#include "lib/core/diagnostics/log_redactor.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <functional>

#include "lib/core/diagnostics/log_redaction_patterns.h"
#include "lib/core/diagnostics/secret_redaction.h"

namespace nembra {

namespace {

// Counts digits, not characters: with six digits a phone candidate stays as it is, with seven it
// is replaced.
constexpr int kMinimumPhoneDigits = 7;
constexpr int kPseudonymBytes = 6;
const QChar kEllipsis(0x2026);

using Replacement = std::function<QString(const QRegularExpressionMatch&)>;

// Matches are searched in the original text, so an inserted replacement is not scanned again by
// the same pattern. A callback can leave a match alone by returning its captured text.
QString replaceEach(const QString& text, const QRegularExpression& pattern,
                    const Replacement& replacement) {
    auto matches = pattern.globalMatch(text);
    if (!matches.hasNext()) {
        return text;
    }
    QString result;
    qsizetype cursor = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(cursor, match.capturedStart() - cursor);
        result += replacement(match);
        cursor = match.capturedEnd();
    }
    result += QStringView(text).mid(cursor);
    return result;
}

// The replacement goes in literally; QString::replace with a regular expression would read
// sequences such as \1 in it as references to captures.
QString replaceAll(const QString& text, const QRegularExpression& pattern,
                   const QString& replacement) {
    return replaceEach(text, pattern, [&](const QRegularExpressionMatch&) { return replacement; });
}

// The cut at the input limit can split a surrogate pair, and PCRE2 refuses to match anything in
// text that is not well-formed UTF-16; a lone half becomes U+FFFD so every rule still runs.
QString withoutLoneSurrogates(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A complete pair is stepped over as a whole, so its low half is not taken for a lone one
        // on the next turn.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            text[i] = QChar::ReplacementCharacter;
        }
    }
    return text;
}

QString redactIpv6(const QString& text) {
    return replaceEach(text, logRedactionPatterns().ipv6, [](const QRegularExpressionMatch& m) {
        const QString candidate = m.captured();
        // The pattern only proposes candidates and the parser decides: "10:20:30" is no IPv6
        // address and is put back unchanged. A zone suffix is left out of the check, so
        // "fe80::1%eth0" is judged as "fe80::1", but the whole match is replaced.
        const QHostAddress address(candidate.section(u'%', 0, 0));
        const bool isIpv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
        return isIpv6 ? QStringLiteral("[ip]") : candidate;
    });
}

// A SIP message keeps its first line and headers; its body goes.
QString omitSipBody(const QString& text) {
    // Both kinds of first line hold the version; without it the costly search cannot match.
    if (!text.contains(QStringLiteral("SIP/2.0"))) {
        return text;
    }
    const auto& patterns = logRedactionPatterns();
    const QRegularExpressionMatch firstLine = patterns.sipFirstLine.match(text);
    if (!firstLine.hasMatch()) {
        return text;
    }
    // The search starts at the SIP first line, so a blank line in text logged ahead of the message
    // does not count as the end of its headers.
    const QRegularExpressionMatch blank = patterns.blankLine.match(text, firstLine.capturedStart());
    if (!blank.hasMatch()) {
        return text;
    }
    return text.left(blank.capturedStart()) + QStringLiteral("\n[body omitted]");
}

QString limited(const QString& text, int limit) {
    if (text.size() <= limit) {
        return text;
    }
    // left() returns the whole text for a negative count, so such a limit is raised to 0 and
    // leaves the ellipsis alone. The ellipsis comes on top of the limit: a cut at 4096 gives 4097
    // code units.
    return text.left(std::max(limit, 0)) + kEllipsis;
}

}  // namespace

LogRedactor::LogRedactor(QString salt) : salt_(std::move(salt)) {}

QString LogRedactor::clean(const QString& text, int limit) const {
    return applyRules(text, limit);
}

QString LogRedactor::clean(const std::exception& error, int limit) const {
    return applyRules(QString::fromUtf8(error.what()), limit);
}

QString LogRedactor::clean(const std::exception_ptr& error, int limit) const {
    if (!error) {
        return applyRules(QString(), limit);
    }
    try {
        // The held exception can be inspected only by throwing it again. Types derived from
        // std::exception go on with their what() text; anything else has no text to clean.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return clean(e, limit);
    } catch (...) {
        return kUnprintable;
    }
}

QString LogRedactor::clean(const TextForm& textForm, int limit) const {
    QString text;
    // An empty function counts as empty text. Calling it would throw std::bad_function_call and
    // report an error that never happened.
    if (textForm) {
        try {
            text = textForm();
        } catch (...) {
            return kUnprintable;
        }
    }
    return applyRules(text, limit);
}

void LogRedactor::registerSecrets(const QStringList& secrets) {
    for (const QString& secret : secrets) {
        if (secret.isEmpty()) {
            continue;
        }
        // Moving a known secret to the newest end keeps one that is still in use from rolling out.
        secrets_.removeOne(secret);
        secrets_.append(secret);
        // As a known text was taken out before being appended, registering it again in a full set
        // evicts nothing; a new text makes 257 and drops the oldest.
        while (secrets_.size() > kMaxSecrets) {
            secrets_.removeFirst();
        }
    }
}

// Takes the first six bytes of a SHA-256 over salt, colon and value, and writes each as two
// letters, high half first: 0x3f becomes "dp". The result has no digits that could count towards
// the phone rule's threshold.
QString LogRedactor::correlation(const QString& value) const {
    const QByteArray digest =
        QCryptographicHash::hash((salt_ + u':' + value).toUtf8(), QCryptographicHash::Sha256);
    QString pseudonym = QStringLiteral("ref_");
    for (int i = 0; i < kPseudonymBytes; ++i) {
        const auto byte = static_cast<unsigned char>(digest[i]);
        pseudonym += QChar(u'a' + (byte >> 4));
        pseudonym += QChar(u'a' + (byte & 0x0f));
    }
    return pseudonym;
}

QString LogRedactor::applyRules(const QString& input, int limit) const {
    const auto& p = logRedactionPatterns();
    // Secrets are matched against the raw input, before any rule can rewrite part of one and spoil
    // the exact match. This step also cuts the input to kInputLimit, hence the surrogate repair
    // right after it.
    QString text = withoutLoneSurrogates(redactSecretsWithin(input, secrets_, kInputLimit));
    // An escape sequence begins with the ESC control character, so sequences are removed whole
    // first. In the other order ESC could go alone and leave a remnant such as "[31m" in the text.
    text = replaceAll(text, p.terminalEscape, QString());
    text = replaceAll(text, p.controlCharacter, QString());
    text = replaceAll(text, p.authenticationHeader,
                      QStringLiteral("[authentication header redacted]"));
    text = replaceAll(text, p.bearerCredential, QStringLiteral("[credential redacted]"));
    text = replaceAll(text, p.privateField, QStringLiteral("[private field redacted]"));
    text = replaceAll(text, p.endpoint, QStringLiteral("[endpoint]"));
    text = replaceAll(text, p.sipAddress, QStringLiteral("[sip address]"));
    text = replaceAll(text, p.mediaDescriptionLine, QStringLiteral("[media detail redacted]"));
    text = replaceAll(text, p.sipIdentityLine, QStringLiteral("[SIP identity redacted]"));
    text = redactIpv6(text);
    text = replaceAll(text, p.ipv4, QStringLiteral("[ip]"));
    text = replaceAll(text, p.outputDeviceGuid, QStringLiteral("output: guid = [identifier]"));
    text = replaceAll(text, p.uuid, QStringLiteral("[identifier]"));
    text = replaceAll(text, p.webToken, QStringLiteral("[token]"));
    text = replaceAll(text, p.longHexRun, QStringLiteral("[identifier]"));
    text = replaceAll(text, p.homeFolder, QStringLiteral("[user-home]"));
    // Runs after the address and identifier rules, so digit groups inside those are already
    // placeholders and are not partly turned into "[number]".
    text = redactNumbers(text);
    if (text.contains(u'@')) {
        text = replaceAll(text, p.emailAddress, QStringLiteral("[address]"));
    }
    text = omitSipBody(text);
    // Cutting comes last: the limit then applies to the redacted text, and no value is halved into
    // a piece that its pattern would miss.
    return limited(text, limit);
}

// The digits of a timestamp such as "2024-05-01T10:20:30Z" could pass for a phone number.
// Timestamps are therefore copied unchanged, and the phone rule sees only the stretches between
// them, one at a time, so no match can reach across a timestamp.
QString LogRedactor::redactNumbers(const QString& text) {
    const auto& p = logRedactionPatterns();
    const auto redactPhones = [&](const QString& stretch) {
        return replaceEach(stretch, p.phone, [](const QRegularExpressionMatch& m) {
            const QString candidate = m.captured();
            const auto digits = std::count_if(candidate.begin(), candidate.end(),
                                              [](QChar c) { return c >= u'0' && c <= u'9'; });
            return digits >= kMinimumPhoneDigits ? QStringLiteral("[number]") : candidate;
        });
    };
    QString result;
    qsizetype cursor = 0;
    auto timestamps = p.utcTimestamp.globalMatch(text);
    while (timestamps.hasNext()) {
        const QRegularExpressionMatch timestamp = timestamps.next();
        result += redactPhones(text.mid(cursor, timestamp.capturedStart() - cursor));
        result += timestamp.captured();
        cursor = timestamp.capturedEnd();
    }
    // The rest after the last timestamp, or the whole text if there was none.
    result += redactPhones(text.mid(cursor));
    return result;
}

}  // namespace nembra
