/*
 * Delegates to a factory that writes the bytes to an ephemeral file, then wraps the result in a
 * small adapter that owns it. The adapter forwards source() and dispose() unchanged, so the screen
 * sees only the VoicemailAudioFile interface.
 */
#include "lib/features/softphone/presentation/screens/ephemeral_voicemail_audio_files.h"

#include "lib/core/audio/ephemeral_audio_file.h"

namespace nembra {
namespace {

class EphemeralFile final : public VoicemailAudioFile {
public:
    explicit EphemeralFile(std::unique_ptr<EphemeralAudioFile> file) : file_(std::move(file)) {}
    const AudioFileSource& source() const override { return file_->source(); }
    QCoro::Task<> dispose() override { return file_->dispose(); }

private:
    std::unique_ptr<EphemeralAudioFile> file_;
};

}  // namespace

QCoro::Task<std::unique_ptr<VoicemailAudioFile>> EphemeralVoicemailAudioFiles::create(
    QByteArray bytes, std::optional<QString> mediaType) {
    std::unique_ptr<EphemeralAudioFile> file =
        co_await factory_.create(std::move(bytes), std::move(mediaType));
    co_return std::make_unique<EphemeralFile>(std::move(file));
}

}  // namespace nembra
