/*
 * Stores the data for finding a conference operation again as a small JSON text, one preference
 * row per owner. Writing encodes the record and replaces nothing but that owner's row; reading
 * decodes it and checks the type of both members. A missing row is a normal empty result, whereas
 * a damaged one throws, so callers can tell the two apart.
 */
#include "lib/features/three_way/data/three_way_recovery_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

#include "lib/core/diagnostics/compact_json_writer.h"
#include "lib/features/account/data/database/app_database.h"

namespace nembra {

namespace {

// Written by hand: the members keep this order, which QJsonObject would sort.
QString encode(const ThreeWayRecovery& recovery) {
    // Without an operation id the member is still written, as null:
    // {"requestId":"r1","operationId":null}. decode() turns that back into none.
    return QStringLiteral("{\"requestId\":") + jsonStringLiteral(recovery.requestId) +
           QStringLiteral(",\"operationId\":") +
           (recovery.operationId ? jsonStringLiteral(*recovery.operationId)
                                 : QStringLiteral("null")) +
           QLatin1Char('}');
}

ThreeWayRecovery decode(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw std::invalid_argument("The three-way recovery record is not JSON: " +
                                    error.errorString().toStdString());
    }
    if (!document.isObject()) {
        throw std::runtime_error("The three-way recovery record is not a JSON object.");
    }
    const QJsonObject object = document.object();
    const QJsonValue requestId = object.value(QStringLiteral("requestId"));
    if (!requestId.isString()) {
        throw std::runtime_error("The three-way recovery record has no textual requestId.");
    }
    const QJsonValue operationId = object.value(QStringLiteral("operationId"));
    if (operationId.isString()) {
        return ThreeWayRecovery{requestId.toString(), operationId.toString()};
    }
    // A record that lacks the member reads the same as one with null. Any other type, such as the
    // number 7, throws below, so a damaged id is not mistaken for an operation that has no name
    // yet.
    if (operationId.isNull() || operationId.isUndefined()) {
        return ThreeWayRecovery{requestId.toString(), std::nullopt};
    }
    throw std::runtime_error(
        "The three-way recovery record's operationId is neither text nor null.");
}

}  // namespace

DatabaseThreeWayRecoveryStore::DatabaseThreeWayRecoveryStore(AppDatabase& database)
    : database_(database) {}

// The prefix separates these rows from other preferences. Reading, writing and clearing must all
// build the key here, or a stored record would not be found again.
QString DatabaseThreeWayRecoveryStore::preferenceKey(const QString& ownerKey) {
    return QStringLiteral("three_way_recovery:") + ownerKey;
}

QCoro::Task<std::optional<ThreeWayRecovery>> DatabaseThreeWayRecoveryStore::read(QString ownerKey) {
    auto reading = database_.readPreference(preferenceKey(ownerKey));
    const std::optional<QString> stored = co_await reading;
    if (!stored) {
        co_return std::nullopt;
    }
    co_return decode(*stored);
}

QCoro::Task<> DatabaseThreeWayRecoveryStore::write(QString ownerKey, ThreeWayRecovery recovery) {
    // The text is built before the database call, so the row holds the record as it was when
    // write() was called.
    return database_.writePreference(preferenceKey(ownerKey), encode(recovery));
}

QCoro::Task<> DatabaseThreeWayRecoveryStore::clear(QString ownerKey) {
    return database_.deletePreference(preferenceKey(ownerKey));
}

}  // namespace nembra
