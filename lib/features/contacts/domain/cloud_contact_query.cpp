/*
 * Gives each listing query a text key, so that searches which normalise alike share one.
 */
#include "lib/features/contacts/domain/cloud_contact_query.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "lib/features/contacts/domain/contact_search.h"

namespace nembra {

QString cloudContactFilterName(CloudContactFilter filter) {
    switch (filter) {
        case CloudContactFilter::all:
            return QStringLiteral("all");
        case CloudContactFilter::favorites:
            return QStringLiteral("favorites");
        case CloudContactFilter::hidden:
            return QStringLiteral("hidden");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

QString CloudContactQuery::key() const {
    // JSON quoting keeps the parts apart even if a group id contains commas or quotes, and null
    // differs from an empty id.
    const QJsonArray parts{cloudContactFilterName(filter),
                           groupId ? QJsonValue(*groupId) : QJsonValue(QJsonValue::Null),
                           normalizeContactSearch(search)};
    return QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact));
}

}  // namespace nembra
