#pragma once

#include <QString>
#include <optional>

#include "lib/features/softphone/domain/voicemail_audio.h"

namespace nembra {

// What was loaded for one opened message. Transcription and audio load independently, so one
// half may be present while the other carries its error.
class VoicemailDetails {
public:
    struct Fields {
        QString messageId;
        std::optional<QString> transcription;
        std::optional<VoicemailAudio> audio;
        std::optional<QString> transcriptionError;
        std::optional<QString> audioError;

        bool operator==(const Fields&) const = default;
    };

    explicit VoicemailDetails(Fields fields);

    const QString& messageId() const { return fields_.messageId; }
    const std::optional<QString>& transcription() const { return fields_.transcription; }
    const std::optional<VoicemailAudio>& audio() const { return fields_.audio; }
    const std::optional<QString>& transcriptionError() const { return fields_.transcriptionError; }
    const std::optional<QString>& audioError() const { return fields_.audioError; }

    bool operator==(const VoicemailDetails&) const = default;

private:
    Fields fields_;
};

}  // namespace nembra
