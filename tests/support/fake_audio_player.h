/*
 * Replaces playback in tests with lists, counters and flags that a test reads afterwards. Loop
 * mode and volume are kept as state and copied into the record that a successful play leaves. A
 * play can finish at once, fail once, or stay suspended until the test releases it. Reaching the
 * end of the audio is a separate event, which the test raises through the completion handler.
 */
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "lib/core/async/async_outcome.h"
#include "lib/core/audio/audio_player.h"

namespace nembra::testing {

// An audio player that records what it was asked to do. A play completes at once unless
// `holdPlays` is set; then it waits until the test calls finishPlay.
class FakeAudioPlayer final : public AudioPlayer {
public:
    struct Play {
        AudioFileSource source;
        bool looping;
        double volume;
    };

    std::vector<Play> plays;
    std::vector<AudioFileSource> opens;
    int stops = 0;
    int disposals = 0;
    bool holdPlays = false;
    // The message for one failing play; play clears it before throwing, so the play after that
    // succeeds again.
    std::optional<std::string> failNextPlay;
    std::vector<std::string> calls;  // "stop", "loop", "once", "play", "dispose" in order

    std::vector<std::chrono::milliseconds> seeks;

    // The playback reaches its end.
    void complete() {
        // The flag falls before the handler runs, so a handler that starts a new play doesn't have
        // its state overwritten afterwards.
        playing_ = false;
        if (completion_) {
            completion_();
        }
    }
    void finishPlay() {
        if (pending_) {
            // Copied out and cleared before resolving, because the resumed caller may start
            // another held play and set pending_ again.
            auto pending = *pending_;
            pending_.reset();
            pending.resolve({});
        }
    }

    void setLooping(bool looping) override {
        looping_ = looping;
        calls.emplace_back(looping ? "loop" : "once");
    }
    void setVolume(double volume) override { volume_ = volume; }
    double volume() const override { return volume_; }
    QCoro::Task<> play(AudioFileSource source, std::optional<double> volume = {}) override {
        calls.emplace_back("play");
        if (volume) {
            volume_ = *volume;
        }
        // By now "play" is logged and the volume taken over, but a failing play adds nothing to
        // plays and leaves playing_ as it was.
        if (failNextPlay) {
            const std::string reason = *failNextPlay;
            failNextPlay.reset();
            throw std::runtime_error(reason);
        }
        plays.push_back({source, looping_, volume_});
        playing_ = true;
        if (holdPlays) {
            // The coroutine waits on its own copy, so finishPlay can clear the member while the
            // wait is still on.
            AsyncDone pending;
            pending_ = pending;
            co_await pending;
        }
    }
    QCoro::Task<> open(AudioFileSource source) override {
        opens.push_back(source);
        co_return;
    }
    void pause() override { playing_ = false; }
    void resume() override { playing_ = true; }
    void stop() override {
        calls.emplace_back("stop");
        ++stops;
        playing_ = false;
    }
    void seek(std::chrono::milliseconds position) override { seeks.push_back(position); }
    std::optional<std::chrono::milliseconds> position() const override { return std::nullopt; }
    std::optional<std::chrono::milliseconds> duration() const override { return std::nullopt; }
    bool isPlaying() const override { return playing_; }
    void setCompletionHandler(std::function<void()> handler) override {
        completion_ = std::move(handler);
    }
    void setErrorHandler(std::function<void(const QString&)>) override {}
    QCoro::Task<> dispose() override {
        calls.emplace_back("dispose");
        ++disposals;
        playing_ = false;
        co_return;
    }

private:
    bool looping_ = false;
    double volume_ = 1.0;
    bool playing_ = false;
    std::optional<AsyncDone> pending_;
    std::function<void()> completion_;
};

}  // namespace nembra::testing
