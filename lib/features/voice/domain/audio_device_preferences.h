#pragma once

#include <QString>

namespace nembra {

// The user's chosen devices, as stored locally. "system" means the system's default device.
class AudioDevicePreferences {
public:
    struct Fields {
        QString speakerId = QStringLiteral("system");
        QString microphoneId = QStringLiteral("system");
        QString cameraId = QStringLiteral("system");

        bool operator==(const Fields&) const = default;
    };

    explicit AudioDevicePreferences(Fields fields);

    const QString& speakerId() const { return fields_.speakerId; }
    const QString& microphoneId() const { return fields_.microphoneId; }
    const QString& cameraId() const { return fields_.cameraId; }

    bool operator==(const AudioDevicePreferences&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
