#pragma once

#include <QJsonValue>
#include <QString>

namespace nembra {

// The text a JSON value reads as when a stored field is checked against a pattern: a string as
// it is, a number in decimal, true/false/null as those words.
QString jsonTextForm(const QJsonValue& value);

// True for a JSON number written without fraction or exponent that fits 64 bits.
bool isJsonInteger(const QJsonValue& value);

}  // namespace nembra
