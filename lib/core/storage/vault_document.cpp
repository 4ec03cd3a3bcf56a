/*
 * Converts the vault's key-to-text map to a versioned JSON document and back. Encoding writes only
 * the plain form; decoding first strips and decodes the base64url form if its prefix is present.
 * It collects the text values before judging version and types, so the exception can carry what
 * was readable.
 */
#include "lib/core/storage/vault_document.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <optional>

#include "lib/core/diagnostics/ordered_json.h"

namespace nembra {

namespace {

QByteArray jsonBytesOf(const QString& text) {
    if (!text.startsWith(kVaultBase64Prefix)) {
        return text.toUtf8();
    }
    // Characters outside Latin-1 become "?", which is not in the base64url alphabet. The abort
    // option then rejects them, where the default would skip invalid characters.
    const auto decoded = QByteArray::fromBase64Encoding(
        text.mid(kVaultBase64Prefix.size()).toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw VaultFormatException(QStringLiteral("the prefixed form is not valid base64url"));
    }
    return *decoded;
}

}  // namespace

VaultFormatException::VaultFormatException(QString reason, VaultValues readable)
    : reason_(std::move(reason)), readable_(std::move(readable)), text_(kMessage.toStdString()) {}

QString encodeVaultDocument(const VaultValues& values) {
    OrderedJson::Object members;
    // QMap iterates in ascending key order, which is what sorts the members.
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        members.emplace_back(entry.key(), entry.value());
    }
    return OrderedJson(OrderedJson::Object{{QStringLiteral("version"), 1},
                                           {QStringLiteral("values"), std::move(members)}})
        .compact();
}

VaultValues decodeVaultDocument(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(jsonBytesOf(text), &error);
    if (error.error != QJsonParseError::NoError) {
        throw VaultFormatException(QStringLiteral("the item is not JSON (%1 at offset %2)")
                                       .arg(error.errorString())
                                       .arg(error.offset));
    }
    if (!document.isObject()) {
        throw VaultFormatException(QStringLiteral("the item is not a JSON object"));
    }
    const QJsonObject root = document.object();
    const QJsonValue values = root.value(QStringLiteral("values"));
    VaultValues texts;
    std::optional<QString> notText;
    // Gives an empty object when "values" is missing or of another type, so the loop is harmless
    // before that check.
    const QJsonObject members = values.toObject();
    for (auto member = members.constBegin(); member != members.constEnd(); ++member) {
        if (member.value().isString()) {
            texts.insert(member.key(), member.value().toString());
        } else if (!notText) {
            notText = member.key();
        }
    }
    const QJsonValue version = root.value(QStringLiteral("version"));
    // JSON has one number type, so 1 and 1.0 pass, while "1", 1.5 or no version fail. Version 2
    // with a = "x" and b = 3 throws here with only a readable.
    if (!version.isDouble() || version.toDouble() != 1.0) {
        throw VaultFormatException(QStringLiteral("the version is not 1"), texts);
    }
    if (!values.isObject()) {
        throw VaultFormatException(QStringLiteral("\"values\" is not an object"));
    }
    if (notText) {
        throw VaultFormatException(QStringLiteral("the value under %1 is not text").arg(*notText),
                                   texts);
    }
    return texts;
}

}  // namespace nembra
