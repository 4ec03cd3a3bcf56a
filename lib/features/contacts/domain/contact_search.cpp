/*
 * Turns search text into words and checks contacts against them on the client. Query text passes
 * through the same normalisation and splitting as the contact's own texts, so both sides compare
 * as plain strings. A matcher keeps two word lists: the cut words, looked up among the contact's
 * search tokens, and the uncut long ones, which the tokens cannot confirm.
 */
#include "lib/features/contacts/domain/contact_search.h"

#include <QRegularExpression>
#include <algorithm>

#include "lib/features/auth/domain/name_initials.h"
#include "lib/features/contacts/domain/cloud_contact.h"
#include "lib/features/contacts/domain/cloud_contact_query.h"
#include "lib/features/softphone/domain/dial_text.h"

namespace nembra {

namespace {

// Empty text is not phone-like, so a blank search goes through the split and ends with no words.
bool isPhoneLike(const QString& text) {
    for (const QChar c : text) {
        const bool allowed = isAsciiDigit(c) || c == u'+' || c == u'(' || c == u')' || c == u'.' ||
                             c == u'-' || c.isSpace();
        if (!allowed) {
            return false;
        }
    }
    return !text.isEmpty();
}

// QStringList::contains compares every element in full; most tokens differ in length.
bool holds(const QStringList& texts, const QString& wanted) {
    return std::any_of(texts.begin(), texts.end(), [&](const QString& text) {
        return text.size() == wanted.size() && text == wanted;
    });
}

// Words stay uncut here, since they are compared with search words longer than the token limit.
QStringList ownWords(const CloudContact& contact) {
    QStringList texts{contact.name, contact.company, contact.jobTitle};
    texts += contact.searchValues;
    texts += contact.phones;
    texts += contact.emails;
    QStringList words;
    for (const QString& text : texts) {
        words += contactSearchWords(text, false);
    }
    return words;
}

}  // namespace

QString normalizeContactSearch(const QString& text) {
    return text.normalized(QString::NormalizationForm_KC).toLower().simplified();
}

// "(202) 555-0123" gives the one word "2025550123", while "Ann 555" has letters and gives "ann"
// and "555". Duplicates are dropped after the cut, so two long words with the same first 20 units
// count once.
QStringList contactSearchWords(const QString& text, bool truncate) {
    const QString t = normalizeContactSearch(text);
    const QStringList candidates =
        isPhoneLike(t) ? QStringList{digitsOf(t)} : t.split(QLatin1Char(' '));
    QStringList words;
    for (QString candidate : candidates) {
        if (candidate.isEmpty()) {
            continue;
        }
        if (truncate && candidate.size() > kSearchWordLimit) {
            candidate.truncate(kSearchWordLimit);
        }
        if (!words.contains(candidate)) {
            words.append(candidate);
        }
    }
    return words;
}

bool matchesCloudQuery(const CloudContact& contact, const CloudContactQuery& query) {
    return CloudContactMatcher(query).matches(contact);
}

CloudContactMatcher::CloudContactMatcher(const CloudContactQuery& query)
    : groupId_(query.groupId), words_(contactSearchWords(query.search)) {
    for (const QString& word : contactSearchWords(query.search, false)) {
        if (word.size() > kSearchWordLimit) {
            longWords_.append(word);
        }
    }
}

// The cheap token checks run first and the contact's texts are split just for long words. A query
// without group and words accepts the contact.
bool CloudContactMatcher::matches(const CloudContact& contact) const {
    if (groupId_ && !contact.directoryGroupIds.contains(*groupId_)) {
        return false;
    }
    for (const QString& word : words_) {
        const bool held = contact.searchTokenIndex.isEmpty()
                              ? holds(contact.searchTokens, word)
                              : contact.searchTokenIndex.contains(word);
        if (!held) {
            return false;
        }
    }
    if (longWords_.isEmpty()) {
        return true;
    }
    const QStringList words = ownWords(contact);
    // A 25-unit word has matched a token by its first 20 units at this point; the prefix test
    // covers the other five.
    for (const QString& longWord : longWords_) {
        const bool found = std::any_of(words.begin(), words.end(), [&](const QString& word) {
            return word.startsWith(longWord);
        });
        if (!found) {
            return false;
        }
    }
    return true;
}

QString contactInitials(const QString& name) {
    return name.trimmed().isEmpty() ? QString() : initialsOf(name);
}

}  // namespace nembra
