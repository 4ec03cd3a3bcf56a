#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "lib/features/avatars/domain/avatar_reference.h"

namespace nembra {

class Contact;
class RecentCall;
struct CloudContact;

// One row of the dialer's match list, from the company directory, the cloud directory or the
// call log.
struct DialerMatch {
    QString id;
    QString name;
    // The number that calling the match dials.
    QString extension;
    QString initials;
    QString company;
    QString when;
    std::optional<AvatarReference> avatar;
    bool isCloud = false;
    bool isHistory = false;

    static DialerMatch local(const Contact& contact);
    static DialerMatch cloud(const CloudContact& contact);
    static DialerMatch history(const RecentCall& call);

    bool isDialable() const { return !extension.trimmed().isEmpty(); }

    bool operator==(const DialerMatch&) const = default;
};

// Where the dialer looks: the company directory, the cloud search's contacts in its order, and
// the call log in the shell's order.
struct DialerMatchSources {
    const QList<Contact>& contacts;
    const QList<CloudContact>& cloudContacts;
    const QList<RecentCall>& recentCalls;
};

inline constexpr qsizetype kDialerCloudMatches = 4;
inline constexpr qsizetype kDialerHistoryMatches = 5;

// The matches for the field's text: company contacts by rank (exact, prefix, contained) then by
// name, then at most four cloud contacts, then at most five recent calls. Empty for blank text.
QList<DialerMatch> dialerMatches(const QString& text, const DialerMatchSources& sources);

}  // namespace nembra
