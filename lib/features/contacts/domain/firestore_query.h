#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace nembra {

// The full resource name of a document path below the project's documents root.
QString firestoreResourceName(const QString& projectId, const QString& path);

// {"fieldFilter": {field, op, value}}; the operators used are "EQUAL" and "ARRAY_CONTAINS".
QJsonObject firestoreFilter(const QString& fieldPath, const QString& op, const QVariant& value);
// A filter on the document name; the service takes at most 30 names, callers split longer lists.
QJsonObject referenceFilter(const QStringList& names);
// Ascending; the application never sorts the other way.
QJsonObject firestoreOrder(const QString& fieldPath);
// A query position: just before (`before`) or just after the given values, one per order clause.
QJsonObject firestoreCursor(const QJsonArray& values, bool before);
QJsonObject referenceValue(const QString& name);

struct FirestoreQueryOptions {
    QJsonArray orderBy;
    std::optional<QJsonObject> startAt;
    std::optional<QJsonObject> endAt;
    std::optional<int> limit;
    // The fields the answer carries; every field when empty.
    QStringList select;
};

// A structured query over the direct collection `collectionId` under the request's parent: one
// filter stands alone, two or more are joined by AND, none gives no "where".
QJsonObject firestoreQuery(const QString& collectionId, const QList<QJsonObject>& filters,
                           const FirestoreQueryOptions& options = {});

}  // namespace nembra
