/*
 * Runs the call sounds as coroutines over two players, turning generated WAV bytes into a file
 * source before playback. Ring tone control rests on a flag and a generation number shared by
 * start, stop and disposal: a start notes its number and checks after its waits that the number
 * still holds. Short tones take one common path on the other player and leave that state alone.
 */
#include "lib/features/voice/application/player_call_audio_feedback.h"

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/voice/application/call_tones.h"

namespace nembra {

PlayerCallAudioFeedback::PlayerCallAudioFeedback(
    AppLog& log, std::unique_ptr<AudioPlayer> ringtone, std::unique_ptr<AudioPlayer> effect,
    std::unique_ptr<GeneratedAudioFileCache> audioFiles)
    : log_(log),
      ringtone_(std::move(ringtone)),
      effect_(std::move(effect)),
      audioFiles_(std::move(audioFiles)) {}

bool PlayerCallAudioFeedback::ringtoneStillWanted(quint64 generation) const {
    // The flag alone is not enough: a start (1), a stop (2) and a second start (3) leave it true,
    // yet the first start must give up because its number is 1.
    return isRinging_ && ringtoneGeneration_ == generation;
}

QCoro::Task<> PlayerCallAudioFeedback::startRingtone() {
    if (isRinging_) {
        co_return;
    }
    isRinging_ = true;
    const quint64 generation = ++ringtoneGeneration_;
    try {
        co_await ringtoneSteps(generation);
    } catch (const std::exception& error) {
        log_.write(LogSeverity::warning, LogSource::audio, QStringLiteral("Operation failed"),
                   {.error = error,
                    .operation = QStringLiteral("player_call_audio_feedback.startRingtone")});
        // Only the current start may clear the flag; a failed older one would otherwise mark a
        // newer ring as stopped, and stopRingtone() would then return without silencing it.
        if (ringtoneGeneration_ == generation) {
            isRinging_ = false;  // a later start tries again
        }
        throw;
    }
}

QCoro::Task<> PlayerCallAudioFeedback::ringtoneSteps(quint64 generation) {
    const AudioFileSource source = co_await audioFiles_->wavSource(ringToneWav());
    if (!ringtoneStillWanted(generation)) {
        co_return;
    }
    ringtone_->setLooping(true);
    co_await ringtone_->play(source, kRingtoneVolume);
    if (!ringtoneStillWanted(generation)) {
        ringtone_->stop();  // a stop came while playback was starting
    }
}

QCoro::Task<> PlayerCallAudioFeedback::stopRingtone() {
    if (!isRinging_) {
        co_return;
    }
    isRinging_ = false;
    ++ringtoneGeneration_;
    ringtone_->stop();
}

QCoro::Task<> PlayerCallAudioFeedback::playDtmfTone(QString key) {
    auto wav = dtmfToneWav(key);
    if (!wav) {
        co_return;
    }
    co_await playEffect(std::move(*wav), std::nullopt);
}

QCoro::Task<> PlayerCallAudioFeedback::playHangupTone() {
    co_await playEffect(hangupToneWav(), kHangupVolume);
}

QCoro::Task<> PlayerCallAudioFeedback::playEffect(QByteArray wav, std::optional<double> volume) {
    effect_->stop();
    effect_->setLooping(false);
    const AudioFileSource source = co_await audioFiles_->wavSource(std::move(wav));
    co_await effect_->play(source, volume);
}

QCoro::Task<> PlayerCallAudioFeedback::dispose() {
    isRinging_ = false;
    ++ringtoneGeneration_;
    // QCoro tasks run as soon as they are called, so both disposals are under way before the first
    // wait.
    auto ringtoneDisposal = ringtone_->dispose();
    auto effectDisposal = effect_->dispose();
    co_await ringtoneDisposal;
    co_await effectDisposal;
}

}  // namespace nembra
