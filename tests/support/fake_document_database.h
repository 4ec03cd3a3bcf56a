#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <map>
#include <optional>

#include "support/local_https_server.h"

namespace nembra::testing {

class FakeIdentityServer;

// The cloud document database's REST interface over the identity server's HTTPS port, holding
// documents in memory by path below the documents root ("companies/acc1/contacts/c1"). It
// answers reads of documents, listings of a collection with "pageSize" and "pageToken",
// structured queries (field filters EQUAL, ARRAY_CONTAINS and IN on "__name__", AND composites,
// ascending orders, cursors, limits and field projections), count aggregations, writes by PATCH
// and commits with masks, server-time transforms and preconditions. Requests need a live
// identity token of the identity server, else 401.
class FakeDocumentDatabase {
public:
    FakeDocumentDatabase(FakeIdentityServer& identity, QString projectId);

    // Stores a document from plain values (texts, truth values, whole numbers, lists, maps;
    // a QString holding "@ts:" and a time stores a timestamp).
    void put(const QString& path, const QVariantMap& fields);
    void putTyped(const QString& path, QJsonObject fields);
    void remove(const QString& path) { documents_.erase(path); }
    bool contains(const QString& path) const { return documents_.count(path) > 0; }
    // The typed fields of a stored document (empty when absent).
    QJsonObject fields(const QString& path) const;
    QString updateTime(const QString& path) const;
    QString resourceName(const QString& path) const { return root_ + QLatin1Char('/') + path; }

    // Answers every request below this path with the status instead.
    QHash<QString, int> statusFor;
    // Listings of the collection at this path answer this token on every page.
    QHash<QString, QString> stuckPageToken;
    // Listings of the collection at this path never end: every page names a new token.
    QSet<QString> endlessListing;
    // Replaces every runQuery answer below this parent.
    QHash<QString, QByteArray> queryAnswer;

    // Requests received, by kind: "get", "list", "runQuery", "count", "patch", "commit".
    int requests(const QString& kind) const { return counts_.value(kind); }
    QList<QJsonObject> queries;  // the structured queries received, in order
    QList<QJsonObject> commits;  // the commit bodies received, in order
    void clearCounts() {
        counts_.clear();
        queries.clear();
        commits.clear();
    }

private:
    struct Stored {
        QJsonObject fields;
        QString updateTime;
    };

    HttpResponse handle(const HttpRequest& request);
    HttpResponse get(const QString& path, const HttpRequest& request);
    HttpResponse runQuery(const QString& parent, const QJsonObject& query);
    HttpResponse count(const QString& parent, const QJsonObject& aggregation);
    HttpResponse patch(const QString& path, const QJsonObject& body);
    HttpResponse commit(const QJsonObject& body);
    QList<std::pair<QString, const Stored*>> select(const QString& parent,
                                                    const QJsonObject& query) const;
    QJsonObject documentJson(const QString& path, const Stored& stored) const;
    QString nextTime();

    FakeIdentityServer& identity_;
    QString root_;
    std::map<QString, Stored> documents_;
    QHash<QString, int> counts_;
    int clock_ = 0;
};

}  // namespace nembra::testing
