/*
 * Builds the dialer's match rows from three sources and joins them in one list. The typed text
 * becomes a ContactQuery, which ranks the company contacts and tests each recent call. Cloud
 * contacts aren't tested against the text here: the first few are taken as given. The three
 * factories turn each source's type into the common DialerMatch.
 */
#include "lib/features/calls/presentation/dialer_match.h"

#include <algorithm>

#include "lib/features/contacts/domain/cloud_contact.h"
#include "lib/features/contacts/domain/contact_search.h"
#include "lib/features/softphone/domain/contact.h"
#include "lib/features/softphone/domain/contact_query.h"
#include "lib/features/softphone/domain/recent_call.h"

namespace nembra {

namespace {

// Prefers the first phone that starts with "+", wherever it stands in the list, then the first
// phone of any form. Without phones the result is empty, which makes the match not dialable.
QString cloudNumber(const CloudContact& contact) {
    const auto international =
        std::find_if(contact.phones.begin(), contact.phones.end(),
                     [](const QString& phone) { return phone.startsWith(u'+'); });
    if (international != contact.phones.end())
        return *international;
    return contact.phones.isEmpty() ? QString() : contact.phones.first();
}

bool callMatches(const RecentCall& call, const ContactQuery& query) {
    return query.foundInText(call.name()) || query.foundInText(call.company()) ||
           query.foundInNumber(call.extension());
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
    // The "cloud:" and "history:" prefixes keep these ids apart when two sources use the same raw
    // id; selection and calling look rows up by id.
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
    const ContactQuery query(text);
    if (query.isBlank())
        return {};
    QList<DialerMatch> matches;
    for (const Contact& contact : query.rankedIn(sources.contacts))
        matches.append(DialerMatch::local(contact));
    // first() must not be asked for more than the list holds, hence the min: 2 contacts give 2
    // rows, 9 give 4.
    for (const CloudContact& contact :
         sources.cloudContacts.first(std::min(sources.cloudContacts.size(), kDialerCloudMatches)))
        matches.append(DialerMatch::cloud(contact));
    qsizetype history = 0;
    for (const RecentCall& call : sources.recentCalls) {
        // The limit counts matching calls, not calls looked at, so older calls are still reached
        // when recent ones don't match.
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
