#include "lib/features/calls/presentation/dialer_match.h"

#include <algorithm>

#include "lib/features/calls/presentation/dialer_text.h"
#include "lib/features/contacts/domain/cloud_contact.h"
#include "lib/features/contacts/domain/contact_search.h"
#include "lib/features/softphone/domain/contact.h"
#include "lib/features/softphone/domain/recent_call.h"

namespace nembra {

namespace {

QString cloudNumber(const CloudContact& contact) {
    const auto international =
        std::find_if(contact.phones.begin(), contact.phones.end(),
                     [](const QString& phone) { return phone.startsWith(u'+'); });
    if (international != contact.phones.end())
        return *international;
    return contact.phones.isEmpty() ? QString() : contact.phones.first();
}

// What the text is looked for as: its search text, and its number key unless it is a name.
struct DialerQuery {
    QString text;
    QString key;

    bool keyIn(const QString& extension) const {
        return !key.isEmpty() && dialerNumberKey(extension).contains(key);
    }
};

bool contactMatches(const Contact& contact, const DialerQuery& query) {
    if (contact.isHidden())
        return false;
    return dialerSearchText(contact.name()).contains(query.text) ||
           dialerSearchText(contact.email()).contains(query.text) ||
           dialerSearchText(contact.initials()).contains(query.text) ||
           query.keyIn(contact.extension());
}

int contactRank(const Contact& contact, const DialerQuery& query) {
    const QString name = dialerSearchText(contact.name());
    if (name == query.text ||
        (!query.key.isEmpty() && dialerNumberKey(contact.extension()) == query.key))
        return 0;
    return name.startsWith(query.text) ? 1 : 2;
}

QList<DialerMatch> localMatches(const QList<Contact>& contacts, const DialerQuery& query) {
    struct Ranked {
        int rank;
        QString name;
        DialerMatch match;
    };
    QList<Ranked> ranked;
    for (const Contact& contact : contacts) {
        if (contactMatches(contact, query))
            ranked.append({contactRank(contact, query), dialerSearchText(contact.name()),
                           DialerMatch::local(contact)});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
    });
    QList<DialerMatch> matches;
    for (const Ranked& entry : ranked)
        matches.append(entry.match);
    return matches;
}

bool callMatches(const RecentCall& call, const DialerQuery& query) {
    return dialerSearchText(call.name()).contains(query.text) ||
           dialerSearchText(call.company()).contains(query.text) || query.keyIn(call.extension());
}

}  // namespace

DialerMatch DialerMatch::local(const Contact& contact) {
    return {.id = contact.id(),
            .name = contact.name(),
            .extension = contact.extension(),
            .initials = contact.initials(),
            .avatar = AvatarReference::forUser(contact.id())};
}

DialerMatch DialerMatch::cloud(const CloudContact& contact) {
    return {.id = QStringLiteral("cloud:") + contact.id,
            .name = contact.name,
            .extension = cloudNumber(contact),
            .initials = contactInitials(contact.name),
            .company = contact.company,
            .avatar = contact.avatar,
            .isCloud = true};
}

DialerMatch DialerMatch::history(const RecentCall& call) {
    return {.id = QStringLiteral("history:") + call.id(),
            .name = call.name(),
            .extension = call.extension(),
            .initials = call.initials(),
            .company = call.company(),
            .when = call.when(),
            .isHistory = true};
}

QList<DialerMatch> dialerMatches(const QString& text, const DialerMatchSources& sources) {
    const DialerQuery query{dialerSearchText(text),
                            dialerTextIsName(text) ? QString() : dialerNumberKey(text)};
    if (query.text.isEmpty())
        return {};
    QList<DialerMatch> matches = localMatches(sources.contacts, query);
    for (const CloudContact& contact :
         sources.cloudContacts.first(std::min(sources.cloudContacts.size(), kDialerCloudMatches)))
        matches.append(DialerMatch::cloud(contact));
    qsizetype history = 0;
    for (const RecentCall& call : sources.recentCalls) {
        if (history == kDialerHistoryMatches)
            break;
        if (callMatches(call, query)) {
            matches.append(DialerMatch::history(call));
            ++history;
        }
    }
    return matches;
}

}  // namespace nembra
