/*
 * Writes the remembered names as versioned JSON and reads them back. The reader trims both names
 * and yields none as soon as a check fails, while the constructor and the writers take the names
 * as given. Writers and reader share one version constant, so changing it makes previously written
 * values unreadable.
 */
#include "lib/features/auth/domain/remembered_login_identity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <utility>

namespace nembra {
namespace {

constexpr int kFormatVersion = 1;

QByteArray jsonString(const QString& text) {
    // A one-element array is the simplest way to borrow QJsonDocument's string escaping.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Cuts off the array's brackets but keeps the quotes: ["a"] becomes "a".
    return array.mid(1, array.size() - 2);
}

// Text of only whitespace counts as missing, just like a value of another type.
std::optional<QString> nonBlankText(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    QString text = value.toString().trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

RememberedLoginIdentity::RememberedLoginIdentity(Fields fields) : fields_(std::move(fields)) {}

QJsonObject RememberedLoginIdentity::toJson() const {
    return QJsonObject{
        {QStringLiteral("version"), kFormatVersion},
        {QStringLiteral("username"), fields_.username},
        {QStringLiteral("accountName"), fields_.accountName},
    };
}

QByteArray RememberedLoginIdentity::toJsonText() const {
    // Both names pass through jsonString(), so a quote or backslash in them cannot break the
    // document.
    return "{\"version\":" + QByteArray::number(kFormatVersion) +
           ",\"username\":" + jsonString(fields_.username) +
           ",\"accountName\":" + jsonString(fields_.accountName) + "}";
}

std::optional<RememberedLoginIdentity> RememberedLoginIdentity::fromJson(const QJsonValue& json) {
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = json.toObject();
    const QJsonValue version = object.value(QStringLiteral("version"));
    // Compared as a double, so 1.5 is refused instead of being cut down to 1.
    if (!version.isDouble() || version.toDouble() != kFormatVersion) {
        return std::nullopt;
    }
    std::optional<QString> username = nonBlankText(object.value(QStringLiteral("username")));
    std::optional<QString> accountName = nonBlankText(object.value(QStringLiteral("accountName")));
    if (!username || !accountName) {
        return std::nullopt;
    }
    return RememberedLoginIdentity(
        {.username = std::move(*username), .accountName = std::move(*accountName)});
}

}  // namespace nembra
