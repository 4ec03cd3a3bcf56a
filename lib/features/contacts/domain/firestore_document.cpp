/*
 * Reads the name first and throws when it is absent or not text, so a returned document has a text
 * name even if its fields decode to nothing.
 */
#include "lib/features/contacts/domain/firestore_document.h"

#include <QJsonObject>

#include "lib/features/contacts/domain/firestore_value.h"

namespace nembra {

FirestoreDocument FirestoreDocument::fromJson(const QJsonValue& document) {
    const QJsonValue name = document.toObject().value(QLatin1String("name"));
    if (!name.isString()) {
        throw FirestoreTypeError("a cloud document has no text name");
    }
    return {.name = name.toString(),
            .data = decodeFirestoreFields(document.toObject().value(QLatin1String("fields")))};
}

}  // namespace nembra
