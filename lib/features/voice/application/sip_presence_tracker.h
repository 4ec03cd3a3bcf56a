#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include "lib/features/softphone/domain/presence.h"

namespace nembra {

// Turns the dialog-event notifications (RFC 4235 dialog-info documents) of watched colleagues'
// extensions into one presence each: busy while the extension has a dialog that is being set
// up or connected, available otherwise. Keeps per extension the dialogs seen so far, the last
// document version and when the knowledge lapses, so partial documents merge and out-of-order
// ones start the extension afresh. No I/O, no timer: the caller passes the time.
//
// Documents come from the network. They are read without DTD processing or entities; a document
// that carries a DTD, is not well formed or names its extension with a bad escape is ignored.
class SipPresenceTracker {
public:
    static constexpr qsizetype kMaxBodyLength = 262'144;
    static constexpr int kDefaultExpiresSeconds = 900;
    static constexpr int kMaxExpiresSeconds = 3600;

    // True when the document was applied or made the tracker forget its extension; false when
    // it was ignored (nothing changed).
    bool accept(const QString& body, const QDateTime& now, const QString& realm,
                const QString& subscriptionState, const QSet<QString>& watched);
    // Forgets every extension whose knowledge lapsed at `now`; true when there was one.
    bool expire(const QDateTime& now);
    void clear();

    QHash<QString, Presence> states() const;

private:
    struct Entry {
        QHash<QString, QString> dialogs;
        qint64 version = 0;
        QDateTime expires;
        Presence presence = Presence::available;
    };

    QHash<QString, Entry> entries_;
};

}  // namespace nembra
