#include "lib/features/calls/presentation/transfer_contacts.h"

#include <algorithm>

#include "lib/features/softphone/domain/contact.h"

namespace nembra {

namespace {

QString digitsOf(const QString& text) {
    QString digits;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

bool matches(const Contact& contact, const QString& query, const QString& digits) {
    if (contact.isHidden())
        return false;
    if (query.isEmpty())
        return true;
    return contact.name().toLower().contains(query) ||
           contact.initials().toLower().contains(query) ||
           contact.extension().toLower().contains(query) ||
           (!digits.isEmpty() && digitsOf(contact.extension()).contains(digits));
}

}  // namespace

QList<Contact> transferContactMatches(const QList<Contact>& contacts, const QString& text) {
    const QString query = text.trimmed().toLower();
    const QString digits = digitsOf(query);
    QList<Contact> found;
    std::copy_if(contacts.begin(), contacts.end(), std::back_inserter(found),
                 [&](const Contact& contact) { return matches(contact, query, digits); });
    return found;
}

double transferListHeight(qsizetype matches) {
    return std::clamp(kTransferRowHeight * double(matches), kTransferRowHeight,
                      kTransferListMaxHeight);
}

}  // namespace nembra
