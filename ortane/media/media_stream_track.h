#pragma once

#include <functional>
#include <string>

namespace ortane {

// How a local audio track was captured: the device and the processing asked for.
struct AudioTrackSettings {
    std::string deviceId;  // empty: the engine's selected (or first) input
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = true;
};

// One local or remote track. Disabling a track silences it (a local one sends silence, a
// remote one is not played); stopping it ends it for good.
class MediaStreamTrack {
public:
    enum class ReadyState { live, ended };

    MediaStreamTrack(std::string id, std::string kind, std::string label,
                     AudioTrackSettings settings = {});

    MediaStreamTrack(const MediaStreamTrack&) = delete;
    MediaStreamTrack& operator=(const MediaStreamTrack&) = delete;

    const std::string& id() const { return id_; }
    const std::string& kind() const { return kind_; }  // "audio" or "video"
    const std::string& label() const { return label_; }
    const AudioTrackSettings& settings() const { return settings_; }

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);

    ReadyState readyState() const { return readyState_; }
    void stop();

    // The engine that carries the track hears every change of `enabled` and the stop through
    // this; one listener at a time, an empty function removes it.
    void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    void notify();

    std::string id_;
    std::string kind_;
    std::string label_;
    AudioTrackSettings settings_;
    bool enabled_ = true;
    ReadyState readyState_ = ReadyState::live;
    std::function<void()> listener_;
};

}  // namespace ortane
