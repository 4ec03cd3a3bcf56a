#pragma once

#include <gst/gst.h>

#include <functional>
#include <memory>

#include "lib/core/audio/audio_player.h"

namespace nembra {

// The audio player on GStreamer's playbin. `makeSink` gives the element each playback plays
// into: the speaker chosen for calls in the application, a counting sink in tests. Runs on the
// thread of the Qt application; GStreamer's own threads hand their news to it.
class GstAudioPlayer final : public AudioPlayer {
public:
    using SinkFactory = std::function<GstElement*()>;

    explicit GstAudioPlayer(SinkFactory makeSink);
    ~GstAudioPlayer() override;

    GstAudioPlayer(const GstAudioPlayer&) = delete;
    GstAudioPlayer& operator=(const GstAudioPlayer&) = delete;

    void setLooping(bool looping) override;
    void setVolume(double volume) override;
    double volume() const override;
    [[nodiscard]] QCoro::Task<> play(AudioFileSource source, std::optional<double> volume = {}) override;
    [[nodiscard]] QCoro::Task<> open(AudioFileSource source) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void seek(std::chrono::milliseconds position) override;
    std::optional<std::chrono::milliseconds> position() const override;
    std::optional<std::chrono::milliseconds> duration() const override;
    bool isPlaying() const override;
    void setCompletionHandler(std::function<void()> handler) override;
    void setErrorHandler(std::function<void(const QString&)> handler) override;
    [[nodiscard]] QCoro::Task<> dispose() override;

    struct State;

private:
    static QCoro::Task<> start(std::shared_ptr<State> state, AudioFileSource source,
                               GstState target);

    std::shared_ptr<State> state_;
};

}  // namespace nembra
