#pragma once

#include <memory>

#include "lib/core/audio/audio_player.h"
#include "lib/core/audio/generated_audio_file_cache.h"
#include "lib/features/voice/application/call_audio_feedback.h"

namespace nembra {

class AppLog;

// The call tones on two players: the ring tone loops on its own player, DTMF and hang-up tones
// share the effect player, where each new tone cuts the one before.
class PlayerCallAudioFeedback final : public CallAudioFeedback {
public:
    static constexpr double kRingtoneVolume = 0.8;
    static constexpr double kHangupVolume = 0.5;

    PlayerCallAudioFeedback(AppLog& log, std::unique_ptr<AudioPlayer> ringtone,
                            std::unique_ptr<AudioPlayer> effect,
                            std::unique_ptr<GeneratedAudioFileCache> audioFiles);

    [[nodiscard]] QCoro::Task<> startRingtone() override;
    [[nodiscard]] QCoro::Task<> stopRingtone() override;
    [[nodiscard]] QCoro::Task<> playDtmfTone(QString key) override;
    [[nodiscard]] QCoro::Task<> playHangupTone() override;
    [[nodiscard]] QCoro::Task<> dispose() override;

private:
    bool ringtoneStillWanted(quint64 generation) const;
    [[nodiscard]] QCoro::Task<> ringtoneSteps(quint64 generation);
    [[nodiscard]] QCoro::Task<> playEffect(QByteArray wav, std::optional<double> volume);

    AppLog& log_;
    std::unique_ptr<AudioPlayer> ringtone_;
    std::unique_ptr<AudioPlayer> effect_;
    std::unique_ptr<GeneratedAudioFileCache> audioFiles_;
    bool isRinging_ = false;
    // Raised by every start, stop and disposal, so a start that a stop overtook gives up.
    quint64 ringtoneGeneration_ = 0;
};

}  // namespace nembra
