/*
 * Replaces known secrets in two passes: first each secret claims its occurrences in the text,
 * longest secret first, then the output is built from the claims in order of position. Because
 * claims are settled before anything is replaced, a secret is never searched for inside an
 * inserted marker.
 */
#include "lib/core/diagnostics/secret_redaction.h"

#include <algorithm>
#include <map>

namespace nembra {

namespace {

// Secrets up to this length are replaced only when they stand apart, so "12" leaves "2012" intact.
constexpr qsizetype kShortSecretLength = 3;

bool isAsciiLetterOrDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// Stretches of the text already given to a secret, as start -> end; they never overlap.
class Claims {
public:
    // Ends are exclusive, so touching spans do not overlap. Checking the last span that starts
    // before `end` is enough, since spans are disjoint and earlier ones end sooner: with 0-5 and
    // 8-12 claimed, 5-8 is free.
    bool overlaps(qsizetype start, qsizetype end) const {
        auto it = spans_.lower_bound(end);
        if (it == spans_.begin()) {
            return false;
        }
        return std::prev(it)->second > start;
    }

    bool covers(qsizetype position) const { return overlaps(position, position + 1); }

    void add(qsizetype start, qsizetype end) { spans_.emplace(start, end); }

    const std::map<qsizetype, qsizetype>& spans() const { return spans_; }

private:
    std::map<qsizetype, qsizetype> spans_;
};

// A replaced secret reads as "[redacted]", so a claimed neighbour is never a letter or digit.
bool standsApart(const QString& text, const Claims& claims, qsizetype start, qsizetype end) {
    const auto isWordNeighbour = [&](qsizetype position) {
        return position >= 0 && position < text.size() && !claims.covers(position) &&
               isAsciiLetterOrDigit(text[position]);
    };
    return !isWordNeighbour(start - 1) && !isWordNeighbour(end);
}

void claimOccurrences(const QString& text, const QString& secret, Claims& claims) {
    const bool isShort = secret.size() <= kShortSecretLength;
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(secret, from, Qt::CaseSensitive);
        if (start < 0) {
            return;
        }
        const qsizetype end = start + secret.size();
        if (claims.overlaps(start, end) || (isShort && !standsApart(text, claims, start, end))) {
            // Moves on by one position only, as a usable occurrence may begin inside the rejected
            // one.
            from = start + 1;
            continue;
        }
        claims.add(start, end);
        from = end;
    }
}

}  // namespace

QString redactSecretsWithin(const QString& text, QStringList secrets, qsizetype inputLimit) {
    // An empty secret matches without advancing, which could keep the search loop running forever.
    secrets.removeAll(QString());
    // If "abcd" went before "abcd1234", it would claim the start of the longer secret and leave
    // "1234" readable.
    std::stable_sort(secrets.begin(), secrets.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    const qsizetype longest = secrets.isEmpty() ? 0 : secrets.front().size();
    // Far enough past the limit to hold every secret that starts before it, and its neighbour.
    const QString window = text.left(inputLimit + longest + 1);

    Claims claims;
    for (const QString& secret : secrets) {
        claimOccurrences(window, secret, claims);
    }

    QString result;
    qsizetype cursor = 0;
    for (const auto& [start, end] : claims.spans()) {
        // Secrets starting past the limit are dropped with the rest of the window. One that starts
        // before it is replaced whole: with limit 10, a secret at 8-14 leaves the cursor at 14,
        // and no tail follows.
        if (start >= inputLimit) {
            break;
        }
        result += QStringView(window).mid(cursor, start - cursor);
        result += kRedactedSecret;
        cursor = end;
    }
    if (cursor < inputLimit) {
        result += QStringView(window).mid(cursor, std::min(window.size(), inputLimit) - cursor);
    }
    return result;
}

}  // namespace nembra
