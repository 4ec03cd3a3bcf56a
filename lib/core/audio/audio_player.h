#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <optional>

#include "lib/core/audio/audio_file_source.h"

namespace nembra {

// Plays one local audio file at a time: the call tones once or in a loop, a voicemail message
// with pause, seek and progress. All calls come from the event loop; handlers run there too.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;

    // Whether the next and the current playback start over when they reach the end.
    virtual void setLooping(bool looping) = 0;
    // 0 (silent) to 1 (as recorded); applies at once and to later plays.
    virtual void setVolume(double volume) = 0;
    virtual double volume() const = 0;

    // Replaces whatever plays with `source` from its start, at `volume` when one is given.
    // Completes once the file plays, or was stopped before it did; fails when it cannot be
    // played.
    [[nodiscard]] virtual QCoro::Task<> play(AudioFileSource source, std::optional<double> volume = {}) = 0;
    // Replaces whatever plays with `source`, decoded up to its start and paused there; fails
    // when the file cannot be decoded. A later play starts it over.
    [[nodiscard]] virtual QCoro::Task<> open(AudioFileSource source) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual void seek(std::chrono::milliseconds position) = 0;

    // None while nothing is loaded or the file does not say.
    virtual std::optional<std::chrono::milliseconds> position() const = 0;
    virtual std::optional<std::chrono::milliseconds> duration() const = 0;
    virtual bool isPlaying() const = 0;

    // Called when a playback that does not loop reaches its end.
    virtual void setCompletionHandler(std::function<void()> handler) = 0;
    // Called with the reason when playback fails after it started.
    virtual void setErrorHandler(std::function<void(const QString&)> handler) = 0;

    // Stops and releases the player; later calls do nothing and plays complete at once.
    [[nodiscard]] virtual QCoro::Task<> dispose() = 0;
};

}  // namespace nembra
