/*
 * Encodes request bodies as JSON or as form fields, each paired with its media type.
 */
#include "lib/features/cloud/data/firebase_request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace nembra {

FirebaseBody FirebaseBody::json(const QJsonValue& value) {
    QJsonDocument document;
    if (value.isArray()) {
        document.setArray(value.toArray());
    } else {
        // A value that is neither array nor object converts to an empty object, so the body
        // becomes "{}".
        document.setObject(value.toObject());
    }
    return {.content = document.toJson(QJsonDocument::Compact),
            .contentType = QByteArrayLiteral("application/json")};
}

FirebaseBody FirebaseBody::form(const FirebaseQuery& fields) {
    QByteArray content;
    for (const auto& [name, value] : fields) {
        // Fields keep their order and duplicates: a=1 and b="x y" give "a=1&b=x%20y".
        if (!content.isEmpty()) {
            content += '&';
        }
        content += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return {.content = content,
            .contentType = QByteArrayLiteral("application/x-www-form-urlencoded")};
}

}  // namespace nembra
