/*
 * Filters and orders directory contacts by a typed text, which the constructor reduces once to a
 * search text and a number key. Matching accepts a contact when either form is found. Ranking then
 * runs on the visible matches only and never drops one.
 */
#include "lib/features/softphone/domain/contact_query.h"

#include <algorithm>

#include "lib/features/softphone/domain/dial_text.h"

namespace nembra {

// The key stays empty for a name: "anna 2" would otherwise give key "2" and find every extension
// with a 2 in it.
ContactQuery::ContactQuery(const QString& text)
    : text_(dialerSearchText(text)),
      key_(dialerTextIsName(text) ? QString() : dialerNumberKey(text)) {}

bool ContactQuery::foundInText(const QString& field) const {
    return dialerSearchText(field).contains(text_);
}

// Without the empty check, an empty key would be contained in every number.
bool ContactQuery::foundInNumber(const QString& number) const {
    return !key_.isEmpty() && dialerNumberKey(number).contains(key_);
}

bool ContactQuery::matches(const Contact& contact) const {
    return isBlank() || foundInText(contact.name()) || foundInText(contact.email()) ||
           foundInText(contact.initials()) || foundInText(contact.extension()) ||
           foundInNumber(contact.extension());
}

// Expects a contact that matches. Extension 2015 is exact for "20-15", but "20" is only contained
// there, because the prefix rank looks at names alone.
ContactQuery::Rank ContactQuery::rank(const Contact& contact) const {
    const QString name = dialerSearchText(contact.name());
    if (name == text_ || (!key_.isEmpty() && dialerNumberKey(contact.extension()) == key_))
        return Rank::exact;
    return name.startsWith(text_) ? Rank::prefix : Rank::contained;
}

QList<Contact> ContactQuery::visibleIn(const QList<Contact>& contacts) const {
    QList<Contact> found;
    std::copy_if(
        contacts.begin(), contacts.end(), std::back_inserter(found),
        [this](const Contact& contact) { return !contact.isHidden() && matches(contact); });
    return found;
}

QList<Contact> ContactQuery::rankedIn(const QList<Contact>& contacts) const {
    struct Ranked {
        Rank rank;
        QString name;
        Contact contact;
    };
    QList<Ranked> ranked;
    for (const Contact& contact : visibleIn(contacts))
        ranked.append({rank(contact), dialerSearchText(contact.name()), contact});
    // Relies on Rank's members being declared best first. Stability keeps contacts of equal rank
    // and name in their given order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
    });
    QList<Contact> found;
    for (const Ranked& entry : ranked)
        found.append(entry.contact);
    return found;
}

}  // namespace nembra
