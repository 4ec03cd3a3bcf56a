/*
 * Lets the voicemail screen turn audio bytes into a playable file while an injected factory does
 * the file work.
 */
#pragma once

#include "lib/core/audio/ephemeral_audio_file_factory.h"
#include "lib/features/softphone/presentation/screens/voicemail_screen_source.h"

namespace nembra {

// The voicemail screen's playback copies as private temporary files.
class EphemeralVoicemailAudioFiles final : public VoicemailAudioFiles {
public:
    explicit EphemeralVoicemailAudioFiles(EphemeralAudioFileFactory& factory) : factory_(factory) {}

    [[nodiscard]] QCoro::Task<std::unique_ptr<VoicemailAudioFile>> create(
        QByteArray bytes, std::optional<QString> mediaType) override;

private:
    // Held by reference, so the factory must outlive this object.
    EphemeralAudioFileFactory& factory_;
};

}  // namespace nembra
