#pragma once

#include <QString>

namespace nembra {

// The SIP credentials of one device. Lives in the keychain vault; never log it.
class DeviceSecret {
public:
    struct Fields {
        QString id;
        QString username;
        QString password;

        bool operator==(const Fields&) const = default;
    };

    explicit DeviceSecret(Fields fields);

    const QString& id() const { return fields_.id; }
    const QString& username() const { return fields_.username; }
    const QString& password() const { return fields_.password; }

    bool operator==(const DeviceSecret&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
