#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace nembra {

// One voicemail recording; its bytes are never empty.
class VoicemailAudio {
public:
    struct Fields {
        QByteArray bytes;
        // The media type the service reported with the recording.
        std::optional<QString> mimeType;

        bool operator==(const Fields&) const = default;
    };

    explicit VoicemailAudio(Fields fields);

    const QByteArray& bytes() const { return fields_.bytes; }
    const std::optional<QString>& mimeType() const { return fields_.mimeType; }

    bool operator==(const VoicemailAudio&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
