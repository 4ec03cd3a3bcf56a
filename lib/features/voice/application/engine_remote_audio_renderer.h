#pragma once

#include "lib/features/voice/application/remote_audio_renderer.h"
#include "ortane/media/media_engine.h"

namespace nembra {

// The media engine plays every received stream on its selected output itself: the renderer
// keeps the stream it was given and routes the engine's output to the chosen speaker.
class EngineRemoteAudioRenderer final : public RemoteAudioRenderer {
public:
    explicit EngineRemoteAudioRenderer(ortane::MediaEngine& engine) : engine_(engine) {}

    [[nodiscard]] QCoro::Task<> initialize() override;
    void setSource(std::shared_ptr<ortane::MediaStream> stream) override {
        source_ = std::move(stream);
    }
    [[nodiscard]] QCoro::Task<> setAudioOutput(std::string deviceId) override;
    void dispose() override { source_.reset(); }

    const std::shared_ptr<ortane::MediaStream>& source() const { return source_; }

private:
    ortane::MediaEngine& engine_;
    std::shared_ptr<ortane::MediaStream> source_;
};

}  // namespace nembra
