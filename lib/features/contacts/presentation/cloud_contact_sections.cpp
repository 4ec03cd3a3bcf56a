/*
 * Serves a list of value maps to the view as a flat list model, one role for each key in kRoles.
 * The owner hands over complete new rows through update, which compares them with the present ones
 * and reports as little change as it can. The section key is a row's identity.
 */
#include "lib/features/contacts/presentation/cloud_contact_sections.h"

namespace nembra {
namespace {

// The keys every row carries, in role order.
const QList<QByteArray> kRoles = {
    "sectionKey",  "isGroup",       "groupId",      "name",        "description",
    "count",       "countLabel",    "expanded",     "saving",      "canHide",
    "hideTooltip", "toggleTooltip", "hasList",      "cards",       "listLoading",
    "listError",   "emptyText",     "showLoadMore", "canLoadMore",
};

QString keyOf(const QVariantMap& row) {
    return row.value(QStringLiteral("sectionKey")).toString();
}

// The four-iterator form of std::equal also compares the lengths, so an added or removed row
// counts as different keys.
bool sameKeys(const QList<QVariantMap>& left, const QList<QVariantMap>& right) {
    return std::equal(
        left.begin(), left.end(), right.begin(), right.end(),
        [](const QVariantMap& a, const QVariantMap& b) { return keyOf(a) == keyOf(b); });
}

}  // namespace

int CloudContactSections::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant CloudContactSections::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    // Undoes the numbering of roleNames: role UserRole + 1 is entry 0, UserRole + 3 is entry 2.
    // DisplayRole lies below that range and is answered separately.
    const int at = role - Qt::UserRole - 1;
    if (role == Qt::DisplayRole) {
        return rows_.at(index.row()).value(QStringLiteral("name"));
    }
    if (at < 0 || at >= kRoles.size()) {
        return {};
    }
    return rows_.at(index.row()).value(QString::fromLatin1(kRoles.at(at)));
}

QHash<int, QByteArray> CloudContactSections::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < kRoles.size(); ++i) {
        names.insert(Qt::UserRole + 1 + i, kRoles.at(i));
    }
    return names;
}

void CloudContactSections::update(QList<QVariantMap> rows) {
    // Added, removed or reordered sections reset the whole model, which makes attached views build
    // their delegates anew.
    if (!sameKeys(rows_, rows)) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // Both lists have the same length and order here. Rows with equal values emit nothing, so
    // their delegates are left alone.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows_.at(i) != rows.at(i)) {
            rows_[i] = rows.at(i);
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at);
        }
    }
}

QVariantMap CloudContactSections::row(const QString& key) const {
    for (const QVariantMap& row : rows_) {
        if (keyOf(row) == key) {
            return row;
        }
    }
    return {};
}

}  // namespace nembra
