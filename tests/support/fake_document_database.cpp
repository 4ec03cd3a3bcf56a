/*
 * Keeps documents in a map from path to typed fields and answers Firestore-style REST calls on it.
 * Requests arrive through the identity server's fallback and are checked for prefix, authorization
 * and scripted failures before they are dispatched to reads, queries, counts or writes. Queries
 * and counts share one selection step, so the same filters, order, cursors and limit apply to
 * both. Write times come from a counter and not from the real clock, so test runs repeat exactly.
 */
#include "support/fake_document_database.h"

#include <QDateTime>
#include <QJsonDocument>
#include <algorithm>

#include "support/fake_identity_server.h"

namespace nembra::testing {

namespace {

// The status goes both on the HTTP answer and into error.code of the body.
HttpResponse failure(int status) {
    return HttpResponse::json(status, QJsonObject{{"error", QJsonObject{{"code", status}}}});
}

// Query and count answers are a top-level array, where the other answers are objects.
HttpResponse jsonArray(const QJsonArray& array) {
    return HttpResponse::bytes(200, QJsonDocument(array).toJson(QJsonDocument::Compact),
                               "application/json");
}

// Wraps a plain value in an object whose single key names its type, the form in which documents
// are stored and compared. Lists and maps recurse: the list 1, "a" becomes an arrayValue holding
// integerValue "1" and stringValue "a". A value of a type not listed, or an invalid one, becomes
// null.
QJsonObject typed(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
            return {{"booleanValue", value.toBool()}};
        case QMetaType::Int:
        case QMetaType::LongLong:
            // Whole numbers travel as text, since a JSON number read as a double can't hold every
            // 64-bit value.
            return {{"integerValue", value.toString()}};
        case QMetaType::Double:
            return {{"doubleValue", value.toDouble()}};
        case QMetaType::QString:
            // Marks a string as a time: "@ts:2026-03-02T09:00:00Z" is stored as a timestampValue
            // without its first four characters.
            if (value.toString().startsWith(QLatin1String("@ts:"))) {
                return {{"timestampValue", value.toString().mid(4)}};
            }
            return {{"stringValue", value.toString()}};
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            QJsonArray values;
            for (const QVariant& element : value.toList()) {
                values.append(typed(element));
            }
            return {{"arrayValue", QJsonObject{{"values", values}}}};
        }
        case QMetaType::QVariantMap: {
            QJsonObject fields;
            // A named copy, because begin and end must come from the same map and each toMap call
            // returns a new one.
            const QVariantMap map = value.toMap();
            for (auto entry = map.begin(); entry != map.end(); ++entry) {
                fields.insert(entry.key(), typed(entry.value()));
            }
            return {{"mapValue", QJsonObject{{"fields", fields}}}};
        }
        default:
            return {{"nullValue", QJsonValue::Null}};
    }
}

// The typed value at a dotted field path, or none.
std::optional<QJsonObject> fieldAt(const QJsonObject& fields, const QString& path) {
    // Goes down one map per part. For "name.first", the first pass opens the map "name" and the
    // second returns "first". If "name" isn't a map, the next level is empty and the second pass
    // gives none.
    QJsonObject level = fields;
    const QStringList parts = path.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QJsonValue value = level.value(parts.at(i));
        if (!value.isObject()) {
            return std::nullopt;
        }
        if (i + 1 == parts.size()) {
            return value.toObject();
        }
        level = value.toObject().value("mapValue").toObject().value("fields").toObject();
    }
    return std::nullopt;
}

// Orders typed values of one kind: numbers by value, everything else by its text.
int compareTyped(const QJsonObject& a, const QJsonObject& b) {
    // A typed value has one key, its kind. Different kinds are ordered by the kind's name, so an
    // integerValue sorts before a stringValue, and an integer and a double don't compare equal.
    const QString kindA = a.keys().value(0);
    const QString kindB = b.keys().value(0);
    if (kindA != kindB) {
        return kindA < kindB ? -1 : 1;
    }
    // Parsed before comparing, since as text "10" would sort before "9".
    if (kindA == QLatin1String("integerValue")) {
        const qint64 x = a.value(kindA).toString().toLongLong();
        const qint64 y = b.value(kindB).toString().toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Timestamps order correctly as text as long as they share one ISO format and time zone.
    const QString x = a.value(kindA).toVariant().toString();
    const QString y = b.value(kindB).toVariant().toString();
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool matches(const QJsonObject& filter, const QString& name, const QJsonObject& fields) {
    // Inner filters are joined as AND: the first that fails decides, and an empty list matches.
    if (filter.contains("compositeFilter")) {
        for (const QJsonValue& inner :
             filter.value("compositeFilter").toObject().value("filters").toArray()) {
            if (!matches(inner.toObject(), name, fields)) {
                return false;
            }
        }
        return true;
    }
    const QJsonObject field = filter.value("fieldFilter").toObject();
    const QString path = field.value("field").toObject().value("fieldPath").toString();
    const QString op = field.value("op").toString();
    const QJsonObject value = field.value("value").toObject();
    // The name isn't a stored field, so it is handled ahead of the field lookup. Candidates are
    // full resource names, so callers must pass the name in that form and not the short path.
    if (path == QLatin1String("__name__") && op == QLatin1String("IN")) {
        for (const QJsonValue& candidate :
             value.value("arrayValue").toObject().value("values").toArray()) {
            if (candidate.toObject().value("referenceValue").toString() == name) {
                return true;
            }
        }
        return false;
    }
    const std::optional<QJsonObject> stored = fieldAt(fields, path);
    // A document that lacks the field fails the filter, whatever the operator.
    if (!stored) {
        return false;
    }
    if (op == QLatin1String("EQUAL")) {
        // Equality needs the same kind as well as the same value: the integer 5 doesn't equal the
        // string "5".
        return compareTyped(*stored, value) == 0;
    }
    if (op == QLatin1String("ARRAY_CONTAINS")) {
        for (const QJsonValue& element :
             stored->value("arrayValue").toObject().value("values").toArray()) {
            if (compareTyped(element.toObject(), value) == 0) {
                return true;
            }
        }
    }
    // Also reached for an operator not handled above, which therefore matches no document.
    return false;
}

// Gives the value a document is sorted by. The name becomes a referenceValue, so it compares with
// cursor values of that kind; a missing field counts as null, which keeps the document in the
// result.
QJsonObject orderValue(const QString& path, const QString& name, const QJsonObject& fields) {
    if (path == QLatin1String("__name__")) {
        return {{"referenceValue", name}};
    }
    return fieldAt(fields, path).value_or(QJsonObject{{"nullValue", QJsonValue::Null}});
}

}  // namespace

FakeDocumentDatabase::FakeDocumentDatabase(FakeIdentityServer& identity, QString projectId)
    : identity_(identity),
      root_(QStringLiteral("projects/%1/databases/(default)/documents").arg(projectId)) {
    // The handler captures this, so this object must stay in place while the identity server can
    // still pass it requests.
    identity_.http().setFallback([this](const HttpRequest& r) { return handle(r); });
}

// Replaces the whole document: fields not given here are gone afterwards.
void FakeDocumentDatabase::put(const QString& path, const QVariantMap& fields) {
    QJsonObject encoded;
    for (auto entry = fields.begin(); entry != fields.end(); ++entry) {
        encoded.insert(entry.key(), typed(entry.value()));
    }
    putTyped(path, encoded);
}

void FakeDocumentDatabase::putTyped(const QString& path, QJsonObject fields) {
    documents_[path] = Stored{.fields = std::move(fields), .updateTime = nextTime()};
}

QJsonObject FakeDocumentDatabase::fields(const QString& path) const {
    const auto found = documents_.find(path);
    // An unknown path looks like a document without fields. commit relies on this to build a new
    // document from nothing.
    return found == documents_.end() ? QJsonObject() : found->second.fields;
}

QString FakeDocumentDatabase::updateTime(const QString& path) const {
    const auto found = documents_.find(path);
    // Empty for an unknown path, so a commit that expects a certain update time fails when the
    // document doesn't exist.
    return found == documents_.end() ? QString() : found->second.updateTime;
}

// Each call is one millisecond later than the last: with the counter at 4, the next time is
// 09:00:00.005. Two calls don't share a time, which is what lets an updateTime precondition notice
// a write in between.
QString FakeDocumentDatabase::nextTime() {
    const QDateTime base(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    return base.addMSecs(++clock_).toString(Qt::ISODateWithMs);
}

QJsonObject FakeDocumentDatabase::documentJson(const QString& path, const Stored& stored) const {
    return {
        {"name", resourceName(path)}, {"fields", stored.fields}, {"updateTime", stored.updateTime}};
}

HttpResponse FakeDocumentDatabase::handle(const HttpRequest& request) {
    const QString prefix = QStringLiteral("/v1/") + root_;
    QString path = request.decodedPath();
    if (!path.startsWith(prefix)) {
        return failure(404);
    }
    // Checked after the prefix and before the scripted failures, so a request without
    // authorization gets 401 even where another status is scripted.
    if (!identity_.authorizes(request)) {
        return failure(401);
    }
    path = path.mid(prefix.size());
    // Document paths follow the root with a slash, while a root-level call such as ":commit"
    // follows it directly. Without the slash the rest equals the keys of documents_.
    if (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    // An entry covers the paths that start with its key: "teams" also hits "teams/a" and
    // "teams/a:runQuery". Such requests end here and are neither counted nor recorded.
    for (auto entry = statusFor.begin(); entry != statusFor.end(); ++entry) {
        if (path.startsWith(entry.key())) {
            return failure(entry.value());
        }
    }
    const QJsonObject body = request.json().toObject();
    if (path.endsWith(QLatin1String(":runQuery"))) {
        ++counts_["runQuery"];
        // Nine is the length of ":runQuery". What remains is the parent document's path, empty for
        // a query at the root.
        const QString parent = path.chopped(9);
        // Recorded before a scripted answer can replace the result, so a test sees the query
        // either way.
        queries.append(body.value("structuredQuery").toObject());
        if (queryAnswer.contains(parent)) {
            return HttpResponse::bytes(200, queryAnswer.value(parent), "application/json");
        }
        return runQuery(parent, body.value("structuredQuery").toObject());
    }
    if (path.endsWith(QLatin1String(":runAggregationQuery"))) {
        ++counts_["count"];
        return count(path.chopped(20), body.value("structuredAggregationQuery").toObject());
    }
    if (path == QLatin1String(":commit")) {
        ++counts_["commit"];
        commits.append(body);
        return commit(body);
    }
    if (request.method == "PATCH") {
        ++counts_["patch"];
        return patch(path, body);
    }
    return get(path, request);
}

HttpResponse FakeDocumentDatabase::get(const QString& path, const HttpRequest& request) {
    // Collections and documents alternate along a path, so an odd number of parts names a
    // collection: "teams" has one and "teams/a/notes" three, while "teams/a" has two and is a
    // document.
    const bool isCollection = path.split(QLatin1Char('/')).size() % 2 == 1;
    if (!isCollection) {
        ++counts_["get"];
        const auto found = documents_.find(path);
        return found == documents_.end() ? failure(404)
                                         : HttpResponse::json(documentJson(path, found->second));
    }
    ++counts_["list"];
    QList<QString> members;
    for (const auto& [stored, _] : documents_) {
        // Direct members only: for "teams" this takes "teams/a" but not "teams/a/notes/n1", which
        // has a further slash.
        if (stored.startsWith(path + QLatin1Char('/')) &&
            !stored.mid(path.size() + 1).contains(QLatin1Char('/'))) {
            members.append(stored);
        }
    }
    // The page token is the index of the next member, and an absent one reads as 0. With five
    // members and a size of 2, pages start at 0, 2 and 4, and the last carries no token. The
    // request must give a pageSize, as a missing one reads as 0 and leaves the page empty.
    const int size = request.query.queryItemValue("pageSize").toInt();
    const int start = request.query.queryItemValue("pageToken").toInt();
    QJsonArray page;
    for (qsizetype i = start; i < members.size() && i < start + size; ++i) {
        page.append(documentJson(members.at(i), documents_.at(members.at(i))));
    }
    QJsonObject answer;
    if (!page.isEmpty()) {
        answer.insert("documents", page);
    }
    // Two scripted cases override the normal end of a listing: one gives a further token on each
    // page, the other repeats the same token, so a test can see how a client copes with a listing
    // that doesn't end.
    if (endlessListing.contains(path)) {
        answer.insert("nextPageToken", QString::number(start + size));
    } else if (stuckPageToken.contains(path)) {
        answer.insert("nextPageToken", stuckPageToken.value(path));
    } else if (start + size < members.size()) {
        answer.insert("nextPageToken", QString::number(start + size));
    }
    return HttpResponse::json(answer);
}

// Filters, sorts, cuts at the cursors and then applies the limit. The limit has to come last, or
// it would count documents that the cursors go on to remove. The result points into documents_, so
// use it before the documents change.
QList<std::pair<QString, const FakeDocumentDatabase::Stored*>> FakeDocumentDatabase::select(
    const QString& parent, const QJsonObject& query) const {
    const QString collection =
        query.value("from").toArray().at(0).toObject().value("collectionId").toString();
    const QString base = (parent.isEmpty() ? QString() : parent + QLatin1Char('/')) + collection;
    const QJsonObject where = query.value("where").toObject();
    QList<std::pair<QString, const Stored*>> found;
    for (const auto& [path, stored] : documents_) {
        if (path.startsWith(base + QLatin1Char('/')) &&
            !path.mid(base.size() + 1).contains(QLatin1Char('/')) &&
            (where.isEmpty() || matches(where, resourceName(path), stored.fields))) {
            found.append({path, &stored});
        }
    }
    QStringList order;
    for (const QJsonValue& clause : query.value("orderBy").toArray()) {
        order.append(clause.toObject().value("field").toObject().value("fieldPath").toString());
    }
    // Compares a document with a cursor's values over the order clauses.
    const auto position = [&](const std::pair<QString, const Stored*>& doc, const QJsonArray& at) {
        // Stops at the shorter of the two lists, so a cursor may give values for just the first
        // order fields; documents that agree on those count as equal to it.
        for (qsizetype i = 0; i < order.size() && i < at.size(); ++i) {
            const int c =
                compareTyped(orderValue(order.at(i), resourceName(doc.first), doc.second->fields),
                             at.at(i).toObject());
            if (c != 0) {
                return c;
            }
        }
        return 0;
    };
    // Stable, so documents that tie on the order fields keep the order in which the map gave them.
    std::stable_sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
        for (const QString& field : order) {
            const int c = compareTyped(orderValue(field, resourceName(a.first), a.second->fields),
                                       orderValue(field, resourceName(b.first), b.second->fields));
            if (c != 0) {
                return c < 0;
            }
        }
        return false;
    });
    if (query.contains("startAt")) {
        const QJsonObject at = query.value("startAt").toObject();
        // Decides whether a document equal to the cursor stays. For values 1, 2, 3 and a start at
        // 2, before keeps 2 and 3; without it just 3 is left.
        const bool before = at.value("before").toBool();
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](const auto& doc) {
                                       const int c = position(doc, at.value("values").toArray());
                                       return before ? c < 0 : c <= 0;
                                   }),
                    found.end());
    }
    if (query.contains("endAt")) {
        const QJsonObject at = query.value("endAt").toObject();
        // The other way round from the start: with an end at 2, before keeps just 1, and without
        // it 1 and 2 stay.
        const bool before = at.value("before").toBool();
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](const auto& doc) {
                                       const int c = position(doc, at.value("values").toArray());
                                       return before ? c >= 0 : c > 0;
                                   }),
                    found.end());
    }
    if (query.contains("limit")) {
        found = found.mid(0, query.value("limit").toInt());
    }
    return found;
}

HttpResponse FakeDocumentDatabase::runQuery(const QString& parent, const QJsonObject& query) {
    QStringList projection;
    for (const QJsonValue& field : query.value("select").toObject().value("fields").toArray()) {
        projection.append(field.toObject().value("fieldPath").toString());
    }
    QJsonArray answer;
    for (const auto& [path, stored] : select(parent, query)) {
        QJsonObject document = documentJson(path, *stored);
        // A selected field that the document lacks is left out, not sent as null. Selecting just
        // "__name__" therefore gives documents with empty fields.
        if (query.contains("select")) {
            QJsonObject kept;
            for (const QString& field : projection) {
                if (stored->fields.contains(field)) {
                    kept.insert(field, stored->fields.value(field));
                }
            }
            document.insert("fields", kept);
        }
        answer.append(QJsonObject{{"document", document}, {"readTime", "2026-03-02T09:00:00Z"}});
    }
    // A query without hits still answers with one element that holds a read time alone, so a
    // client has to look for "document" and not count elements.
    if (answer.isEmpty()) {
        answer.append(QJsonObject{{"readTime", "2026-03-02T09:00:00Z"}});
    }
    return jsonArray(answer);
}

HttpResponse FakeDocumentDatabase::count(const QString& parent, const QJsonObject& aggregation) {
    // Counts what select returns, so a limit inside the query caps the total: 25 matches under a
    // limit of 10 give "10".
    const qsizetype total = select(parent, aggregation.value("structuredQuery").toObject()).size();
    const QJsonObject fields{{"total", QJsonObject{{"integerValue", QString::number(total)}}}};
    return jsonArray({QJsonObject{{"result", QJsonObject{{"aggregateFields", fields}}}}});
}

HttpResponse FakeDocumentDatabase::patch(const QString& path, const QJsonObject& body) {
    // Replaces the stored fields as a whole and creates the document when the path is new, so the
    // lookup below finds it.
    putTyped(path, body.value("fields").toObject());
    return HttpResponse::json(documentJson(path, documents_.at(path)));
}

HttpResponse FakeDocumentDatabase::commit(const QJsonObject& body) {
    // One time for the whole commit, so the update times, the transformed fields and the returned
    // commitTime agree.
    const QString time = nextTime();
    const QJsonArray writes = body.value("writes").toArray();
    // Every precondition first: the commit is all or nothing.
    for (const QJsonValue& value : writes) {
        const QJsonObject write = value.toObject();
        // The name is the full resource name; dropping the root and one slash gives the key in
        // documents_.
        const QString path =
            write.value("update").toObject().value("name").toString().mid(root_.size() + 1);
        const QJsonObject precondition = write.value("currentDocument").toObject();
        // With exists set to false, a document that is already there refuses the commit. The
        // checks see the state before the commit, so a write can't count on one earlier in the
        // same list.
        if (precondition.contains("exists") &&
            precondition.value("exists").toBool() != contains(path)) {
            return failure(404);
        }
        if (precondition.contains("updateTime") &&
            precondition.value("updateTime").toString() != updateTime(path)) {
            return failure(400);
        }
    }
    for (const QJsonValue& value : writes) {
        const QJsonObject write = value.toObject();
        const QJsonObject update = write.value("update").toObject();
        const QString path = update.value("name").toString().mid(root_.size() + 1);
        // Starts from the stored fields, so those outside the mask survive: with a and b stored
        // and a mask of just a, b stays as it was. It is read afresh for each write, so a second
        // write to the same path builds on the first.
        QJsonObject stored = fields(path);
        const QJsonObject given = update.value("fields").toObject();
        for (const QJsonValue& field :
             write.value("updateMask").toObject().value("fieldPaths").toArray()) {
            // A masked field that the update doesn't give reads as undefined, and inserting
            // undefined into a QJsonObject removes the key. That is how a write deletes a field.
            stored.insert(field.toString(), given.value(field.toString()));
        }
        // Applied after the mask, so the commit time wins over a value given for the same field.
        for (const QJsonValue& transform : write.value("updateTransforms").toArray()) {
            stored.insert(transform.toObject().value("fieldPath").toString(),
                          QJsonObject{{"timestampValue", time}});
        }
        documents_[path] = Stored{.fields = stored, .updateTime = time};
    }
    return HttpResponse::json(QJsonObject{{"commitTime", time}});
}

}  // namespace nembra::testing
