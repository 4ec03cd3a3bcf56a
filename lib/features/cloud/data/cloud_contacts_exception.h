#pragma once

#include <QString>
#include <exception>
#include <string>

namespace nembra {

// A failure of the cloud side (identity, directory, preferences), told to the user as its one
// complete sentence; the text form is that sentence alone.
class CloudContactsException : public std::exception {
public:
    explicit CloudContactsException(QString message);

    const QString& message() const { return message_; }
    const char* what() const noexcept override { return text_.c_str(); }

    // The messages of the cloud identity client.
    static inline const QString kSignInRequired =
        QStringLiteral("Sign in to access cloud contacts.");
    static inline const QString kAccountChanged =
        QStringLiteral("The signed-in account has changed.");
    static inline const QString kAuthenticationFailed =
        QStringLiteral("Cloud contact authentication failed.");
    static inline const QString kCloudUnreachable =
        QStringLiteral("Could not connect to cloud contacts. Please retry.");
    static inline const QString kAccessDenied =
        QStringLiteral("This account cannot access the requested cloud data.");
    static inline const QString kDirectoryNotReady =
        QStringLiteral("The cloud directory is not ready. Please contact your administrator.");
    static inline const QString kConnectionFailed =
        QStringLiteral("Could not connect. Check your connection and retry.");

private:
    QString message_;
    std::string text_;
};

}  // namespace nembra
