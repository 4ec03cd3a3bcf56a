/*
 * Converts between QVariants and the typed JSON objects, in which the key names the type of the
 * value. Writing is strict and throws on a type outside its small set; reading is lenient and
 * falls back to none. Both directions recurse: lists through the value functions, maps through
 * decodeFirestoreFields.
 */
#include "lib/features/contacts/domain/firestore_value.h"

#include <QJsonArray>
#include <QVariantList>

namespace nembra {

namespace {

bool isWholeNumber(int type) {
    switch (type) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
            return true;
        default:
            return false;
    }
}

// Accepts the number as text or as a JSON number: "42" and 42 both give 42, and 2.7 is rounded to
// 3. Text that is no decimal number or does not fit 64 bits gives none.
QVariant decodeInteger(const QJsonValue& value) {
    const QString text =
        value.isDouble() ? QString::number(value.toDouble(), 'f', 0) : value.toString();
    bool parsed = false;
    const qint64 number = text.toLongLong(&parsed, 10);
    return (value.isString() || value.isDouble()) && parsed ? QVariant(number) : QVariant();
}

// toVariant turns a JSON null into a valid QVariant holding a null pointer, so null is mapped to
// the invalid QVariant that stands for none.
QVariant plain(const QJsonValue& value) {
    return value.isNull() || value.isUndefined() ? QVariant() : value.toVariant();
}

}  // namespace

QJsonObject firestoreValue(const QVariant& value) {
    const int type = value.typeId();
    if (!value.isValid() || type == QMetaType::Nullptr) {
        return {{"nullValue", QJsonValue::Null}};
    }
    if (type == QMetaType::Bool) {
        return {{"booleanValue", value.toBool()}};
    }
    // Sent as text because a JSON number read as a double loses whole numbers above 2^53.
    if (isWholeNumber(type)) {
        return {{"integerValue", value.toString()}};
    }
    if (type == QMetaType::QString) {
        return {{"stringValue", value.toString()}};
    }
    // An unsupported element throws out of the recursion, so no partly converted list is returned.
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        QJsonArray values;
        for (const QVariant& element : value.toList()) {
            values.append(firestoreValue(element));
        }
        return {{"arrayValue", QJsonObject{{"values", values}}}};
    }
    throw UnsupportedFirestoreValue();
}

QVariant decodeFirestoreValue(const QJsonValue& value) {
    if (!value.isObject()) {
        return {};
    }
    const QJsonObject typed = value.toObject();
    // The first key found decides, even if its value is null. "nullValue" has no branch and
    // reaches the final return, which gives none as well.
    for (const char* key : {"stringValue", "referenceValue", "booleanValue"}) {
        if (typed.contains(QLatin1String(key))) {
            return plain(typed.value(QLatin1String(key)));
        }
    }
    if (typed.contains(QLatin1String("integerValue"))) {
        return decodeInteger(typed.value(QLatin1String("integerValue")));
    }
    for (const char* key : {"doubleValue", "timestampValue"}) {
        if (typed.contains(QLatin1String(key))) {
            return plain(typed.value(QLatin1String(key)));
        }
    }
    const QJsonValue array = typed.value(QLatin1String("arrayValue"));
    if (array.isObject()) {
        QVariantList decoded;
        // An "arrayValue" without "values" yields no elements here and so decodes to an empty
        // list, not to none.
        for (const QJsonValue& element :
             array.toObject().value(QLatin1String("values")).toArray()) {
            decoded.append(decodeFirestoreValue(element));
        }
        return decoded;
    }
    const QJsonValue map = typed.value(QLatin1String("mapValue"));
    if (map.isObject()) {
        return decodeFirestoreFields(map.toObject().value(QLatin1String("fields")));
    }
    return {};
}

QVariantMap decodeFirestoreFields(const QJsonValue& fields) {
    QVariantMap decoded;
    const QJsonObject object = fields.toObject();
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        decoded.insert(entry.key(), decodeFirestoreValue(entry.value()));
    }
    return decoded;
}

}  // namespace nembra
