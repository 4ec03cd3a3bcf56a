#pragma once

#include <QString>

namespace nembra {

// What the sign-in form submits: user and account name trimmed, the password exactly as typed.
class LoginCredentials {
public:
    struct Fields {
        QString username;
        QString password;
        QString accountName;

        bool operator==(const Fields&) const = default;
    };

    explicit LoginCredentials(Fields fields);

    const QString& username() const { return fields_.username; }
    const QString& password() const { return fields_.password; }
    const QString& accountName() const { return fields_.accountName; }

    bool operator==(const LoginCredentials&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
