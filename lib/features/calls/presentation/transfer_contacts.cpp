/*
 * Finds the contacts for a transfer target and sizes their list box.
 */
#include "lib/features/calls/presentation/transfer_contacts.h"

#include <algorithm>

#include "lib/features/softphone/domain/contact.h"
#include "lib/features/softphone/domain/contact_query.h"

namespace nembra {

QList<Contact> transferContactMatches(const QList<Contact>& contacts, const QString& text) {
    return ContactQuery(text).visibleIn(contacts);
}

double transferListHeight(qsizetype matches) {
    // 3 matches give 123, while 5 would give 205 and are held at 176. No matches still give 41.
    return std::clamp(kTransferRowHeight * double(matches), kTransferRowHeight,
                      kTransferListMaxHeight);
}

}  // namespace nembra
