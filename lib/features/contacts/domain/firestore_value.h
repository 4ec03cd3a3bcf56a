#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>
#include <QVariantMap>
#include <stdexcept>

namespace nembra {

// The document database's typed values. The application writes only none, truth values, whole
// numbers (as decimal text), texts and lists of these; it reads those and doubles, timestamps
// (their text), references (their name) and maps. Decoded values are QVariants: an invalid
// QVariant is none, whole numbers are qint64.
class UnsupportedFirestoreValue : public std::invalid_argument {
public:
    UnsupportedFirestoreValue() : std::invalid_argument("Unsupported Firestore value") {}
};

// Fails with UnsupportedFirestoreValue for real numbers, maps, times and anything else, also
// inside a list.
QJsonObject firestoreValue(const QVariant& value);

// Never fails: unrecognised shapes give none, an empty list or an empty map.
QVariant decodeFirestoreValue(const QJsonValue& value);
QVariantMap decodeFirestoreFields(const QJsonValue& fields);

}  // namespace nembra
