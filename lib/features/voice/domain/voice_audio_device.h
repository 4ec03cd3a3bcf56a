#pragma once

#include <QString>

namespace nembra {

// An audio input or output as the media engine lists it.
class VoiceAudioDevice {
public:
    struct Fields {
        QString id;
        // "Microphone" or "Speaker" when the engine reports no name.
        QString label;

        bool operator==(const Fields&) const = default;
    };

    explicit VoiceAudioDevice(Fields fields);

    const QString& id() const { return fields_.id; }
    const QString& label() const { return fields_.label; }

    bool operator==(const VoiceAudioDevice&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
