#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariantMap>
#include <stdexcept>

namespace nembra {

// A document element of an answer that is not a document: its "name" is not text.
class FirestoreTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A document as the database returns it: its full resource name and its decoded fields.
struct FirestoreDocument {
    QString name;
    QVariantMap data;

    // Fails with FirestoreTypeError when "name" is not text; no "fields" gives empty data.
    static FirestoreDocument fromJson(const QJsonValue& document);

    // The part of the name after its last "/".
    QString id() const { return name.section(QLatin1Char('/'), -1); }
};

}  // namespace nembra
