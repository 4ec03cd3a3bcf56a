#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include "lib/features/softphone/domain/contact.h"

namespace nembra {

// The company view's visible cards, in the directory's order, with the per-contact saving mark.
class CompanyContactList final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        idRole = Qt::UserRole + 1,
        nameRole,
        initialsRole,
        extensionRole,
        extensionTextRole,
        presenceRole,
        presenceLabelRole,
        isFavoriteRole,
        isHiddenRole,
        savingRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows; the same contacts in the same order only change in place.
    void update(QList<Contact> contacts, QSet<QString> saving);
    const QList<Contact>& contacts() const { return contacts_; }

    // "EXT 204"; a number beginning with "+" stands alone.
    static QString extensionText(const QString& extension);

private:
    QList<Contact> contacts_;
    QSet<QString> saving_;
};

}  // namespace nembra
