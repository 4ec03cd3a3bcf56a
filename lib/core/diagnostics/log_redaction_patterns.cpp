/*
 * Regular expressions that find private or unwanted text in log lines are built here. `compile`
 * joins them from shared pieces, and `logRedactionPatterns` runs it on first use and then returns
 * the same object. The patterns just match; the order of use is up to the caller, and it matters
 * because several overlap: the date part of an ISO timestamp also fits `phone`, and a clock time
 * such as 12:34:56 fits `ipv6`.
 */
#include "lib/core/diagnostics/log_redaction_patterns.h"

namespace nembra {

namespace {

// ECMAScript white space and line terminators, for use inside a character class.
const QString kSpace = QStringLiteral(
    R"(\t\n\x{0b}\f\r \x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000}\x{feff})");
const QString kLineTerminator = QStringLiteral(R"(\n\r\x{2028}\x{2029})");

QString anyButLineTerminator() {
    return "[^" + kLineTerminator + "]";
}
// The double negative means "not preceded by an ordinary character", which holds at the start of
// the text as well as after a terminator, and it consumes nothing.
QString lineStart() {
    return "(?<![^" + kLineTerminator + "])";
}
QString lineEnd() {
    return "(?![^" + kLineTerminator + "])";
}

QRegularExpression caseSensitive(const QString& pattern) {
    return QRegularExpression(pattern);
}

QRegularExpression caseInsensitive(const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

LogRedactionPatterns compile() {
    const QString privateFieldName = QStringLiteral(
        "(?:password|passwd|secret|credentials|auth_hash|auth_token|access_token|refresh_token|"
        "id_token|token|api_key|apikey|username|authorizationUser|displayName|account_id|user_id|"
        "device_id|owner_id|pn-tok|pn-prid)");
    // Quoted values may hold escaped quotes (JSON), so a backslash takes the next character.
    const QString privateFieldValue =
        QStringLiteral(R"re((?:"(?:[^"\\\n]|\\[^\n])*"|'(?:[^'\\\n]|\\[^\n])*'|[^)re") + kSpace +
        ",;}]+)";
    // The tail stops at white space, angle brackets and quotes, so in "<stun:host:3478>" the match
    // is "stun:host:3478" and the brackets remain.
    const QString addressTail = "[^" + kSpace + "<>\"']+";

    // Designated initialisers must keep the order of the struct's members. `controlCharacter`
    // spares tab, line feed and carriage return but covers ESC, so `terminalEscape` has to be
    // applied first, or "[31m" would be left behind. `authenticationHeader` also takes following
    // lines that begin with a blank, since a folded header continues there. `phone` needs seven
    // characters from first digit to last, so 123456 stays and 1234567 matches; `longHexRun` needs
    // 24 digits.
    return LogRedactionPatterns{
        .utcTimestamp = caseSensitive(QStringLiteral(
            R"((?<![A-Za-z0-9])\d{4}-(?:0[1-9]|1[0-2])-(?:0[1-9]|[12]\d|3[01])T(?:[01]\d|2[0-3]):[0-5]\d:[0-5]\d(?:\.\d{1,6})?Z(?![A-Za-z0-9]))")),
        .phone = caseSensitive(QStringLiteral(R"(\+?\d[\d ()-]{5,}\d)")),
        .uuid = caseSensitive(QStringLiteral(
            R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b)")),
        .ipv6 = caseSensitive(QStringLiteral(
            R"((?<![A-Za-z0-9_])(?:[0-9a-fA-F]{0,4}:){2,}[0-9a-fA-F:.]*(?:%[A-Za-z0-9_.-]+)?(?![A-Za-z0-9_]))")),
        .terminalEscape = caseSensitive(QStringLiteral(R"(\x1B\[[0-9;]*[a-zA-Z])")),
        .controlCharacter = caseSensitive(QStringLiteral(R"([\x00-\x08\x0b\x0c\x0e-\x1f])")),
        // Blanks before the colon are tolerated: some peers and dumps write "Name : value".
        .authenticationHeader = caseInsensitive(QStringLiteral(
            R"(\b(?:authorization|proxy-authorization|www-authenticate|proxy-authenticate|cookie|set-cookie|x-auth-token)[ \t]*:[^\r\n]*(?:\r?\n[ \t]+[^\r\n]*)*)")),
        .bearerCredential = caseInsensitive(QStringLiteral(R"(\b(?:bearer|basic)[)") + kSpace +
                                            "]+[^" + kSpace + ",;]+"),
        .privateField =
            caseInsensitive(QStringLiteral(R"(["']?)") + privateFieldName + R"(["']?[)" + kSpace +
                            "]*[:=][" + kSpace + "]*" + privateFieldValue),
        .endpoint =
            caseInsensitive(QStringLiteral(R"(\b(?:https?|wss?|turns?|stun):)") + addressTail),
        .sipAddress = caseInsensitive(QStringLiteral(R"(\bsips?:)") + addressTail),
        .mediaDescriptionLine = caseSensitive(
            lineStart() +
            QStringLiteral(
                R"((?:a=(?:ice-ufrag|ice-pwd|candidate|fingerprint|crypto|ssrc|msid)|[covs])[:=])") +
            anyButLineTerminator() + "*" + lineEnd()),
        // The one-letter forms are From, To, Contact, Call-ID and Via.
        .sipIdentityLine = caseInsensitive(
            lineStart() +
            QStringLiteral(
                R"((?:from|to|contact|remote-party-id|p-asserted-identity|p-preferred-identity|call-id|via|route|record-route|[ftmiv])[ \t]*:)") +
            anyButLineTerminator() + "*" + lineEnd()),
        .ipv4 = caseSensitive(QStringLiteral(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)")),
        .outputDeviceGuid =
            caseInsensitive(QStringLiteral(R"(\boutput:[ \t]*guid[ \t]*=[ \t]*[^\r\n]*)")),
        .webToken = caseInsensitive(
            QStringLiteral(R"(\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+(?:\.[A-Za-z0-9_-]+)?)")),
        .longHexRun = caseSensitive(QStringLiteral(R"(\b[0-9a-fA-F]{24,}\b)")),
        .homeFolder = caseInsensitive(
            QStringLiteral(R"((?<![A-Za-z0-9_])(?:/Users/|/home/|[a-z]:[\\/]Users[\\/])[^/\\)") +
            kSpace + "]+"),
        .emailAddress = caseSensitive(QStringLiteral(R"([\w.+-]{1,254}@[\w.-]{1,254})")),
        .sipFirstLine = caseSensitive(
            QStringLiteral(R"((?:SIP/2\.0 \d{3}|\b[A-Z]{1,16} [^\r\n]{0,2048} SIP/2\.0))")),
        .blankLine = caseSensitive(QStringLiteral(R"(\r?\n\r?\n)")),
    };
}

}  // namespace

// The static is initialised once, even with several threads calling. `compile` reads this file's
// QString constants, so the first call must not come from a static initialiser in another source
// file, where they may not be constructed yet.
const LogRedactionPatterns& logRedactionPatterns() {
    static const LogRedactionPatterns patterns = compile();
    return patterns;
}

}  // namespace nembra
