#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

namespace nembra {

// The cloud contacts view's sections as rows: in grouped mode one row per group heading with
// the cards of its opened listing, in list mode one row without a heading. Each row is a map of
// the values its delegate binds (see CloudContactsModel for the keys).
class CloudContactSections final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows; rows of the same keys in the same order change in place.
    void update(QList<QVariantMap> rows);
    const QList<QVariantMap>& rows() const { return rows_; }
    // The row of `key`, or an empty map.
    QVariantMap row(const QString& key) const;

private:
    QList<QVariantMap> rows_;
    QList<QByteArray> roles_;
};

}  // namespace nembra
