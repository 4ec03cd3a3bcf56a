#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ortane/media/media_device.h"
#include "ortane/media/media_engine.h"
#include "ortane/media/media_stream.h"

namespace nembra {

// The media engine refused an operation; the text is the engine's.
class VoiceMediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The media engine's operations as tasks; each fails with VoiceMediaError.
[[nodiscard]] QCoro::Task<std::shared_ptr<ortane::MediaStream>> captureMicrophone(
    ortane::MediaEngine& engine, ortane::AudioTrackSettings audio);
[[nodiscard]] QCoro::Task<std::vector<ortane::MediaDeviceInfo>> enumerateMediaDevices(
    ortane::MediaEngine& engine);
[[nodiscard]] QCoro::Task<> selectEngineAudioInput(ortane::MediaEngine& engine,
                                                   std::string deviceId);
[[nodiscard]] QCoro::Task<> selectEngineAudioOutput(ortane::MediaEngine& engine,
                                                    std::string deviceId);

// Stops every track of a captured stream; the stream is unusable afterwards.
void stopTracks(const ortane::MediaStream& stream);

// The capture settings of a microphone: echo cancellation, noise suppression and gain control
// on; "system" leaves the device to the engine (its selected or first input).
ortane::AudioTrackSettings audioCaptureConstraints(const QString& deviceId);

}  // namespace nembra
