#pragma once

#include <QString>

namespace nembra {

// A camera. Cameras are listed but never selected.
class VoiceVideoDevice {
public:
    struct Fields {
        QString id;

        bool operator==(const Fields&) const = default;
    };

    explicit VoiceVideoDevice(Fields fields);

    const QString& id() const { return fields_.id; }

    bool operator==(const VoiceVideoDevice&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
