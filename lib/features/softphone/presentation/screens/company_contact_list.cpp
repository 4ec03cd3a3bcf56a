/*
 * Serves contact cards to a view as a flat Qt model and signals as little as it can when they
 * change. The owner passes complete new lists to `update`, which either resets the model or
 * signals single rows, and `data` answers the view from the two stored members. The saving mark is
 * kept in its own id set rather than in the contact, so both are compared to find changed rows.
 */
#include "lib/features/softphone/presentation/screens/company_contact_list.h"

namespace nembra {
namespace {

QString presenceName(Presence presence) {
    switch (presence) {
        case Presence::available:
            return QStringLiteral("available");
        case Presence::busy:
            return QStringLiteral("busy");
        case Presence::offline:
        case Presence::unknown:
            // Unknown is treated like offline: both give an empty name, which in turn leaves the
            // label empty.
            break;
    }
    return {};
}

// What a screen reader says for the presence dot ("Available"); empty where none is shown.
QString presenceLabel(Presence presence) {
    const QString name = presenceName(presence);
    return name.left(1).toUpper() + name.mid(1);
}

// Compares ids position by position. This form of `std::equal` also returns false for lists of
// different length, which `update` relies on when it indexes both lists with one row number.
bool sameIds(const QList<Contact>& left, const QList<Contact>& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](const Contact& a, const Contact& b) { return a.id() == b.id(); });
}

}  // namespace

int CompanyContactList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(contacts_.size());
}

QVariant CompanyContactList::data(const QModelIndex& index, int role) const {
    // Turns away rows outside the list before `at` is reached, since that call requires a valid
    // position.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Contact& contact = contacts_.at(index.row());
    switch (role) {
        case idRole:
            return contact.id();
        case Qt::DisplayRole:
        case nameRole:
            return contact.name();
        case initialsRole:
            return contact.initials();
        case extensionRole:
            return contact.extension();
        case extensionTextRole:
            return extensionText(contact.extension());
        case presenceRole:
            return presenceName(contact.presence());
        case presenceLabelRole:
            return presenceLabel(contact.presence());
        case isFavoriteRole:
            return contact.isFavorite();
        case isHiddenRole:
            return contact.isHidden();
        case savingRole:
            return saving_.contains(contact.id());
        default:
            return {};
    }
}

QHash<int, QByteArray> CompanyContactList::roleNames() const {
    return {{idRole, "contactId"},
            {nameRole, "name"},
            {initialsRole, "initials"},
            {extensionRole, "extension"},
            {extensionTextRole, "extensionText"},
            {presenceRole, "presence"},
            {presenceLabelRole, "presenceLabel"},
            {isFavoriteRole, "isFavorite"},
            {isHiddenRole, "isHidden"},
            {savingRole, "saving"}};
}

void CompanyContactList::update(QList<Contact> contacts, QSet<QString> saving) {
    if (!sameIds(contacts_, contacts)) {
        beginResetModel();
        contacts_ = std::move(contacts);
        saving_ = std::move(saving);
        endResetModel();
        return;
    }
    // The old marks are kept for comparison with the new ones. If the set goes from {a, b} to {b},
    // row a is signalled even when its contact is equal, while row b is signalled only if its
    // contact changed.
    const QSet<QString> before = std::exchange(saving_, std::move(saving));
    for (qsizetype row = 0; row < contacts.size(); ++row) {
        const QString& id = contacts.at(row).id();
        if (contacts_.at(row) != contacts.at(row) || before.contains(id) != saving_.contains(id)) {
            contacts_[row] = contacts.at(row);
            const QModelIndex at = index(int(row));
            Q_EMIT dataChanged(at, at);
        }
    }
}

QString CompanyContactList::extensionText(const QString& extension) {
    return extension.startsWith('+') ? extension : QStringLiteral("EXT ") + extension;
}

}  // namespace nembra
