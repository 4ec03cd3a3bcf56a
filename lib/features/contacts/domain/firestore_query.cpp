/*
 * Builds the JSON pieces of a structured query as plain objects, without sending anything.
 * Filters, orders and cursors are made by the small functions and handed to firestoreQuery, which
 * puts them together. Parts that were not asked for are left out of the object.
 */
#include "lib/features/contacts/domain/firestore_query.h"

#include "lib/features/contacts/domain/firestore_value.h"

namespace nembra {

namespace {

QJsonObject fieldReference(const QString& fieldPath) {
    return {{"fieldPath", fieldPath}};
}

}  // namespace

// The path is appended after the substitution, so a percent sign in it is not read as a
// placeholder.
QString firestoreResourceName(const QString& projectId, const QString& path) {
    return QStringLiteral("projects/%1/databases/(default)/documents/").arg(projectId) + path;
}

// The value goes through firestoreValue, so a type it cannot write, such as a double, throws here
// before a query exists.
QJsonObject firestoreFilter(const QString& fieldPath, const QString& op, const QVariant& value) {
    return {{"fieldFilter", QJsonObject{{"field", fieldReference(fieldPath)},
                                        {"op", op},
                                        {"value", firestoreValue(value)}}}};
}

QJsonObject referenceValue(const QString& name) {
    return {{"referenceValue", name}};
}

// Document names must be compared as reference values, not as strings, hence the separate builder:
// firestoreValue would write a name as "stringValue".
QJsonObject referenceFilter(const QStringList& names) {
    QJsonArray values;
    for (const QString& name : names) {
        values.append(referenceValue(name));
    }
    return {{"fieldFilter",
             QJsonObject{{"field", fieldReference(QStringLiteral("__name__"))},
                         {"op", "IN"},
                         {"value", QJsonObject{{"arrayValue", QJsonObject{{"values", values}}}}}}}};
}

QJsonObject firestoreOrder(const QString& fieldPath) {
    return {{"field", fieldReference(fieldPath)}, {"direction", "ASCENDING"}};
}

// The values are already typed JSON and are taken as they are, in the order of the order clauses.
QJsonObject firestoreCursor(const QJsonArray& values, bool before) {
    return {{"values", values}, {"before", before}};
}

QJsonObject firestoreQuery(const QString& collectionId, const QList<QJsonObject>& filters,
                           const FirestoreQueryOptions& options) {
    QJsonObject query{{"from", QJsonArray{QJsonObject{{"collectionId", collectionId}}}}};
    // With three filters the "where" holds one AND composite of three entries; a composite around
    // a single filter is avoided.
    if (filters.size() == 1) {
        query.insert("where", filters.first());
    } else if (filters.size() > 1) {
        QJsonArray all;
        for (const QJsonObject& filter : filters) {
            all.append(filter);
        }
        query.insert("where", QJsonObject{{"compositeFilter",
                                           QJsonObject{{"op", "AND"}, {"filters", all}}}});
    }
    if (!options.select.isEmpty()) {
        QJsonArray fields;
        for (const QString& field : options.select) {
            fields.append(fieldReference(field));
        }
        query.insert("select", QJsonObject{{"fields", fields}});
    }
    if (!options.orderBy.isEmpty()) {
        query.insert("orderBy", options.orderBy);
    }
    if (options.startAt) {
        query.insert("startAt", *options.startAt);
    }
    if (options.endAt) {
        query.insert("endAt", *options.endAt);
    }
    // Tests whether a limit was given, not its value, so a limit of 0 is written too.
    if (options.limit) {
        query.insert("limit", *options.limit);
    }
    return query;
}

}  // namespace nembra
