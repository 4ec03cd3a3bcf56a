/*
 * Reads values out of parsed JSON in two manners: strict readers throw when a required object,
 * array or text is missing, lenient ones answer a mismatch with an empty value or none.
 * requiredText rests on nullableText and that on text, so a change in how text renders a value
 * reaches all three.
 */
#include "lib/features/account/data/kazoo/kazoo_json.h"

#include <QJsonDocument>
#include <cmath>
#include <limits>

#include "lib/features/account/domain/kazoo_api_exception.h"

namespace nembra::kazoo {

namespace {

// Doubles beyond this hold no exact integer any more, and no longer fit in 64 bits past 2^63.
constexpr double kIntegerLimit = 9.2e18;

}  // namespace

QJsonObject responseMap(const QJsonValue& value) {
    if (!value.isObject()) {
        throw KazooApiException::unexpectedResponse();
    }
    return value.toObject();
}

QJsonObject dataMap(const QJsonObject& answer) {
    const QJsonValue data = answer.value(QStringLiteral("data"));
    if (!data.isObject()) {
        throw KazooApiException::incompleteResponse();
    }
    return data.toObject();
}

QJsonArray dataList(const QJsonObject& answer) {
    const QJsonValue data = answer.value(QStringLiteral("data"));
    if (data.isArray()) {
        return data.toArray();
    }
    // asMap turns a non-object into an empty one, so no type check is needed.
    // {"data":{"data":[1,2]}} gives [1,2]; an empty array is a valid answer.
    const QJsonValue inner = asMap(data).value(QStringLiteral("data"));
    if (inner.isArray()) {
        return inner.toArray();
    }
    throw KazooApiException::incompleteResponse();
}

QJsonObject asMap(const QJsonValue& value) {
    return value.toObject();
}

QString text(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double: {
            const double number = value.toDouble();
            // Whole numbers go through an integer to avoid an exponent: 2e17 gives
            // "200000000000000000", not "2e+17". The limit keeps the cast within 64 bits, outside
            // which it is undefined.
            if (std::trunc(number) == number && std::fabs(number) < kIntegerLimit) {
                return QString::number(static_cast<qint64>(number));
            }
            return QString::number(number, 'g', 17);
        }
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Object:
            return QString::fromUtf8(
                QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            break;
    }
    return {};
}

std::optional<QString> nullableText(const QJsonValue& value) {
    QString result = text(value);
    if (result.isEmpty()) {
        return std::nullopt;
    }
    return result;
}

std::optional<qint64> nullableInt(const QJsonValue& value) {
    if (value.isDouble()) {
        // 2.9 gives 2 and -2.9 gives -2.
        const double number = std::trunc(value.toDouble());
        if (!std::isfinite(number) || std::fabs(number) >= kIntegerLimit) {
            return std::nullopt;
        }
        return static_cast<qint64>(number);
    }
    if (value.isString()) {
        bool ok = false;
        // Texts are not cut: "42" gives 42, but "4.2" and the empty text give none.
        const qint64 parsed = value.toString().toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

QString requiredText(const QJsonObject& object, const QString& key) {
    // Zero and false pass, as "0" and "false".
    std::optional<QString> value = nullableText(object.value(key));
    if (!value) {
        throw KazooApiException::incompleteResponse();
    }
    return *value;
}

}  // namespace nembra::kazoo
