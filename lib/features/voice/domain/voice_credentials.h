#pragma once

#include <QString>

namespace nembra {

// What the voice service needs to register one device. Holds the SIP password: never log it.
class VoiceCredentials {
public:
    struct Fields {
        QString deviceId;
        // The device's SIP user name in lower case.
        QString username;
        QString password;
        QString realm;
        // The registrar's secure WebSocket, port 5065.
        QString webSocketUrl;
        // The user's display name, which the SIP user agent presents.
        QString displayName;

        bool operator==(const Fields&) const = default;
    };

    explicit VoiceCredentials(Fields fields);

    const QString& deviceId() const { return fields_.deviceId; }
    const QString& username() const { return fields_.username; }
    const QString& password() const { return fields_.password; }
    const QString& realm() const { return fields_.realm; }
    const QString& webSocketUrl() const { return fields_.webSocketUrl; }
    const QString& displayName() const { return fields_.displayName; }

    // True when registering with `other` would change nothing: device, user name, password and
    // realm are equal. The address and display name are not compared.
    bool matches(const VoiceCredentials& other) const;

    bool operator==(const VoiceCredentials&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
