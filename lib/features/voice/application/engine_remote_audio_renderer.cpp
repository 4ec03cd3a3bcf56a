/*
 * Passes the speaker choice on to the engine rather than to the kept stream; initialize() has
 * nothing to prepare.
 */
#include "lib/features/voice/application/engine_remote_audio_renderer.h"

#include "lib/features/voice/application/media_engine_tasks.h"

namespace nembra {

QCoro::Task<> EngineRemoteAudioRenderer::initialize() {
    co_return;
}

QCoro::Task<> EngineRemoteAudioRenderer::setAudioOutput(std::string deviceId) {
    co_await selectEngineAudioOutput(engine_, std::move(deviceId));
}

}  // namespace nembra
