/*
 * Adapts the media engine's callback operations to coroutines. Each wrapper starts its operation
 * at once, lets the callback resolve a shared AsyncOutcome, and returns a task that waits for it
 * and turns an engine error into a VoiceMediaError. Two plain helpers build the microphone
 * settings and stop a stream's tracks.
 */
#include "lib/features/voice/application/media_engine_tasks.h"

#include <optional>

#include "lib/core/async/async_outcome.h"

namespace nembra {

namespace {

// The outcome is taken by value because a coroutine keeps its parameters in its own frame, while
// the wrapper that created it returns immediately.
template <typename Value>
QCoro::Task<Value> awaitResult(AsyncOutcome<ortane::MediaResult<Value>> completion) {
    auto result = co_await completion;
    if (!result.ok()) {
        throw VoiceMediaError(result.error().message);
    }
    co_return std::move(result.value());
}

// For operations without a result the logic is reversed: an empty optional means success, and a
// value is the error.
QCoro::Task<> awaitDone(AsyncOutcome<std::optional<ortane::MediaError>> completion) {
    if (auto error = co_await completion) {
        throw VoiceMediaError(error->message);
    }
}

}  // namespace

QCoro::Task<std::shared_ptr<ortane::MediaStream>> captureMicrophone(
    ortane::MediaEngine& engine, ortane::AudioTrackSettings audio) {
    // This wrapper is not a coroutine itself, so the capture begins with the call, even before the
    // returned task is awaited.
    AsyncOutcome<ortane::MediaResult<std::shared_ptr<ortane::MediaStream>>> completion;
    ortane::MediaStreamConstraints constraints;
    constraints.audio = std::move(audio);
    constraints.video = false;
    engine.getUserMedia(
        constraints, [completion](auto result) mutable { completion.resolve(std::move(result)); });
    return awaitResult(completion);
}

QCoro::Task<std::vector<ortane::MediaDeviceInfo>> enumerateMediaDevices(
    ortane::MediaEngine& engine) {
    AsyncOutcome<ortane::MediaResult<std::vector<ortane::MediaDeviceInfo>>> completion;
    engine.enumerateDevices(
        [completion](auto result) mutable { completion.resolve(std::move(result)); });
    return awaitResult(completion);
}

QCoro::Task<> selectEngineAudioInput(ortane::MediaEngine& engine, std::string deviceId) {
    AsyncOutcome<std::optional<ortane::MediaError>> completion;
    engine.selectAudioInput(
        deviceId, [completion](auto error) mutable { completion.resolve(std::move(error)); });
    return awaitDone(completion);
}

QCoro::Task<> selectEngineAudioOutput(ortane::MediaEngine& engine, std::string deviceId) {
    AsyncOutcome<std::optional<ortane::MediaError>> completion;
    engine.selectAudioOutput(
        deviceId, [completion](auto error) mutable { completion.resolve(std::move(error)); });
    return awaitDone(completion);
}

void stopTracks(const ortane::MediaStream& stream) {
    for (const auto& track : stream.tracks()) {
        track->stop();
    }
}

ortane::AudioTrackSettings audioCaptureConstraints(const QString& deviceId) {
    ortane::AudioTrackSettings settings;
    // Any other id is passed on as UTF-8 text; for "system" the field keeps its default.
    if (deviceId != u"system") {
        settings.deviceId = deviceId.toStdString();
    }
    settings.echoCancellation = true;
    settings.noiseSuppression = true;
    settings.autoGainControl = true;
    return settings;
}

}  // namespace nembra
