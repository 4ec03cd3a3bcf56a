#pragma once

#include <QString>
#include <exception>
#include <string>

namespace nembra {

// A keychain access of the credential vault that could not be done. `operation` completes the
// sentence "Secure storage could not ..."; `code` is the keychain's status as text, or a code
// word such as "unavailable".
class SecureStorageException : public std::exception {
public:
    SecureStorageException(QString operation, QString code);
    // No keychain service runs on this desktop: the code "no_keyring", and a text that says
    // what to start.
    static SecureStorageException keyringMissing(QString operation);

    const QString& operation() const { return operation_; }
    const QString& code() const { return code_; }
    // "Secure storage could not <operation> (code <code>)."
    QString message() const { return QString::fromStdString(text_); }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    SecureStorageException(QString operation, QString code, QString text);

    QString operation_;
    QString code_;
    std::string text_;
};

}  // namespace nembra
