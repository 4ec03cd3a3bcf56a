#pragma once

#include <QMap>
#include <QString>
#include <exception>
#include <string>

namespace nembra {

// The values the credential vault keeps, by key.
using VaultValues = QMap<QString, QString>;

// The vault item could not be read as a vault. The message is the same for every cause, for the
// user; `reason` says what exactly was wrong, for the troubleshooting log (it never quotes a
// value).
class VaultFormatException : public std::exception {
public:
    static inline const QString kMessage =
        QStringLiteral("The secure credential vault is invalid.");

    explicit VaultFormatException(QString reason, VaultValues readable = {});

    QString message() const { return kMessage; }
    const QString& reason() const { return reason_; }
    // The text values that could still be read from a document that is otherwise a vault (of
    // another version, or with some values that are not text); empty for anything else.
    const VaultValues& readableValues() const { return readable_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    QString reason_;
    VaultValues readable_;
    std::string text_;
};

// The vault item's text: {"version":1,"values":{...}}, compact, keys of "values" sorted.
QString encodeVaultDocument(const VaultValues& values);

// Reads the plain form and the prefixed base64url form. Fails with VaultFormatException unless
// the text is a JSON object whose "version" is 1 and whose "values" is an object of texts.
VaultValues decodeVaultDocument(const QString& text);

inline const QString kVaultBase64Prefix = QStringLiteral("nembra-vault-base64-v1:");

}  // namespace nembra
