#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// Readers of the account service's answers. Each fails with KazooApiException where the answer
// lacks what it must carry.
namespace nembra::kazoo {

// The value when it is an object; otherwise "unexpected response".
QJsonObject responseMap(const QJsonValue& value);
// Its "data" object; otherwise "incomplete response".
QJsonObject dataMap(const QJsonObject& answer);
// Its "data" array, or the "data" array inside a "data" object; otherwise "incomplete response".
QJsonArray dataList(const QJsonObject& answer);
// The value when it is an object; anything else gives an empty object.
QJsonObject asMap(const QJsonValue& value);
// The value as text (numbers in decimal); empty when absent or null.
QString text(const QJsonValue& value);
// The value as text; none when absent, null or empty.
std::optional<QString> nullableText(const QJsonValue& value);
// An integer, a number cut towards zero, or a text of a decimal integer; none otherwise.
std::optional<qint64> nullableInt(const QJsonValue& value);
// nullableText of `object[key]`; "incomplete response" when that is none.
QString requiredText(const QJsonObject& object, const QString& key);

}  // namespace nembra::kazoo
