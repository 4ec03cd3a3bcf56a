/*
 * Keeps the device lists, the chosen microphone and speaker, and the renderer for the remote
 * stream in step with the media engine. Refreshes and selections go through audioRouting_ and
 * publish to state_ after the engine call has returned. The renderer is initialized through one
 * shared outcome, which attachRemoteStream awaits before it sets a source. Coroutines that use
 * members after a wait take a LifetimeGuard first and test it on waking, because the service can
 * be gone by then.
 */
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/uncaught_error_hook.h"
#include "lib/features/voice/application/media_engine_tasks.h"
#include "lib/features/voice/application/ortane_media_stream_handle.h"
#include "lib/features/voice/application/sip_ua_voice_service.h"
#include "lib/features/voice/application/voice_state_error.h"

namespace nembra {

namespace {

// Selection id for "no particular device". A selection whose device disappears falls back to it.
const QString kSystem = QStringLiteral("system");

// "system" is the first listed device (none without devices); any other id must be listed.
std::optional<QString> resolveAudioDevice(const QString& id, const QList<VoiceAudioDevice>& list) {
    // With devices a and b listed, "system" yields a, "b" yields b, and "c" throws.
    if (id == kSystem) {
        if (list.isEmpty()) {
            return std::nullopt;
        }
        return list.first().id();
    }
    for (const VoiceAudioDevice& device : list) {
        if (device.id() == id) {
            return id;
        }
    }
    // Throwing keeps an unlisted id away from the engine, and the select methods then skip their
    // publish, so the old selection stays.
    throw VoiceStateError(u"The selected audio device is no longer available."_qs);
}

bool lists(const QList<VoiceAudioDevice>& devices, const QString& id) {
    return std::any_of(devices.begin(), devices.end(),
                       [&](const VoiceAudioDevice& device) { return device.id() == id; });
}

}  // namespace

// Throws when a selected input other than "system" is missing from the published list. With an
// empty list the id stays "system", so a capture before the first enumeration still gets settings.
ortane::AudioTrackSettings SipUaVoiceService::audioConstraints() const {
    const auto resolved = resolveAudioDevice(state_.selectedInputId(), state_.audioInputs());
    return audioCaptureConstraints(resolved.value_or(kSystem));
}

QCoro::Task<> SipUaVoiceService::refreshAudioDevices(bool requestPermission) {
    return audioRouting_.run<void>(
        [this, requestPermission] { return runRefreshAudioDevices(requestPermission); });
}

QCoro::Task<> SipUaVoiceService::runRefreshAudioDevices(bool requestPermission) {
    LifetimeGuard life = lifetime_.guard();
    // Stays null when no permission was requested or the capture failed; the release below then
    // does nothing.
    std::shared_ptr<ortane::MediaStream> permission;
    bool permissionFailed = false;
    if (requestPermission) {
        // The first capture is what makes the system ask for microphone access.
        try {
            permission = co_await captureMicrophone(media_, audioConstraints());
        } catch (const std::exception& failure) {
            if (!life) {
                co_return;
            }
            logFailure(LogSeverity::error, LogSource::sip,
                       u"ortane_voice_service.refreshAudioDevices"_qs, failure);
            // A failed capture does not end the refresh: the devices are still listed, and the
            // error is published together with them.
            permissionFailed = true;
        }
    }
    // Stops the captured tracks on each way out of the coroutine, early returns and exceptions
    // included. They stay live through the enumeration and both route changes. It refers to the
    // variable above, which is destroyed after it.
    struct ReleaseOnExit {
        std::shared_ptr<ortane::MediaStream>& stream;
        ~ReleaseOnExit() {
            if (stream) {
                stopTracks(*stream);
            }
        }
    } release{permission};
    if (!life) {
        co_return;
    }
    try {
        const auto devices = co_await enumerateMediaDevices(media_);
        // The wait may end during teardown, when no routing may start and nothing may be
        // published.
        if (!life || disposed_ || destroying_) {
            co_return;
        }
        QList<VoiceAudioDevice> inputs;
        QList<VoiceAudioDevice> outputs;
        QList<VoiceVideoDevice> cameras;
        for (const auto& device : devices) {
            const QString id = QString::fromStdString(device.deviceId);
            // Trimming first makes a label of blanks count as empty, so it gets the generic name
            // below.
            const QString label = QString::fromStdString(device.label).trimmed();
            if (device.kind == "videoinput") {
                cameras.append(VoiceVideoDevice({.id = id}));
            } else if (device.kind == "audioinput") {
                inputs.append(VoiceAudioDevice(
                    {.id = id, .label = label.isEmpty() ? u"Microphone"_qs : label}));
            } else if (device.kind == "audiooutput") {
                outputs.append(
                    VoiceAudioDevice({.id = id, .label = label.isEmpty() ? u"Speaker"_qs : label}));
            }
        }
        // If b was selected and the new inputs are a and c, the selection becomes "system", which
        // applyAudioInput resolves to a.
        const QString input =
            lists(inputs, state_.selectedInputId()) ? state_.selectedInputId() : kSystem;
        const QString output =
            lists(outputs, state_.selectedOutputId()) ? state_.selectedOutputId() : kSystem;
        // The new lists are passed in because state_ holds the old ones until the publish below.
        // If either route change throws, the handler publishes only an error, and the old lists
        // and selections stay in state_.
        co_await applyAudioInput(input, inputs);
        if (!life) {
            co_return;
        }
        co_await applyAudioOutput(output, outputs);
        if (!life) {
            co_return;
        }
        VoiceState::Changes changes{.audioInputs = inputs,
                                    .audioOutputs = outputs,
                                    .videoInputs = cameras,
                                    .selectedInputId = input,
                                    .selectedOutputId = output};
        if (permissionFailed) {
            changes.error = u"Microphone permission was not granted."_qs;
        } else {
            changes.clearError = true;
        }
        publish(changes);
    } catch (const std::exception& failure) {
        if (!life) {
            co_return;
        }
        logFailure(LogSeverity::error, LogSource::sip,
                   u"ortane_voice_service.refreshAudioDevices"_qs, failure);
        publish({.error = u"Audio devices: "_qs + QString::fromUtf8(failure.what())});
    }
}

// The arguments are taken by value so that they live in the coroutine frame across the wait. An
// empty list resolves to no device and leaves the engine's input as it is.
QCoro::Task<> SipUaVoiceService::applyAudioInput(QString id, QList<VoiceAudioDevice> devices) {
    if (const auto resolved = resolveAudioDevice(id, devices)) {
        co_await selectEngineAudioInput(media_, resolved->toStdString());
    }
}

QCoro::Task<> SipUaVoiceService::applyAudioOutput(QString id, QList<VoiceAudioDevice> devices) {
    if (const auto resolved = resolveAudioDevice(id, devices)) {
        co_await selectEngineAudioOutput(media_, resolved->toStdString());
    }
}

QCoro::Task<> SipUaVoiceService::selectAudioOutput(QString speakerId) {
    return audioRouting_.run<void>([this, speakerId]() -> QCoro::Task<> {
        LifetimeGuard life = lifetime_.guard();
        // The list is read when this body runs, not when the selection was requested, so a refresh
        // finished in between is taken into account.
        co_await applyAudioOutput(speakerId, state_.audioOutputs());
        if (life) {
            // Publishes the id as chosen, not as resolved: "system" stays "system" and can resolve
            // to another first device after a refresh.
            publish({.selectedOutputId = speakerId, .clearError = true});
        }
    });
}

QCoro::Task<> SipUaVoiceService::selectAudioInput(QString microphoneId) {
    return audioRouting_.run<void>([this, microphoneId]() -> QCoro::Task<> {
        LifetimeGuard life = lifetime_.guard();
        co_await applyAudioInput(microphoneId, state_.audioInputs());
        if (life) {
            publish({.selectedInputId = microphoneId, .clearError = true});
        }
    });
}

QCoro::Task<> SipUaVoiceService::prepareMedia() {
    LifetimeGuard life = lifetime_.guard();
    co_await ensureRenderer();
    if (!life || disposed_) {
        co_return;
    }
    co_await refreshAudioDevices(true);
}

QCoro::Task<> SipUaVoiceService::ensureRenderer() {
    // The outcome is stored before the work starts, so a caller arriving during initialize()
    // awaits the same attempt instead of starting a second one. This method does not reset it, so
    // a failed attempt also stays.
    if (!rendererInitialization_) {
        rendererInitialization_.emplace();
        // Captures nothing and takes parameters instead: those are copied into the coroutine
        // frame, while captures would die with the closure at the end of this block.
        auto initialize = [](SipUaVoiceService* self, LifetimeGuard life,
                             AsyncOutcome<bool> done) -> QCoro::Task<> {
            try {
                co_await self->remoteRenderer_->initialize();
            } catch (...) {
                done.fail(std::current_exception());
                co_return;
            }
            if (life) {
                self->rendererInitialized_ = true;
                // Disposal came while initialize() was still running, so the renderer is disposed
                // here, once it is set up.
                if (self->disposed_) {
                    self->remoteRenderer_->dispose();
                }
            }
            // Resolved even when the service is gone, so that waiters are not left suspended.
            done.resolve(true);
        };
        errors_.detach(initialize(this, lifetime_.guard(), *rendererInitialization_),
                       u"ortane_voice_service._ensureRenderer"_qs);
    }
    // Awaits a copy, since the member can be destroyed with the service during the wait.
    const AsyncOutcome<bool> initialization = *rendererInitialization_;
    co_await initialization;
}

QCoro::Task<> SipUaVoiceService::attachRemoteStream(std::shared_ptr<ortane::MediaStream> stream) {
    LifetimeGuard life = lifetime_.guard();
    co_await ensureRenderer();
    if (!life || disposed_) {
        co_return;
    }
    // The source is set before the output is looked up, so a missing device or a failed switch
    // does not keep the stream from the renderer.
    remoteRenderer_->setSource(stream);
    if (const auto output = resolveAudioDevice(state_.selectedOutputId(), state_.audioOutputs())) {
        co_await remoteRenderer_->setAudioOutput(output->toStdString());
    }
}

void SipUaVoiceService::startAttachRemoteStream(const MediaStreamHandle& handle,
                                                const QString& callId) {
    auto stream = OrtaneMediaStreamHandle::unwrap(handle);
    if (!stream) {
        return;
    }
    // Nobody waits for the routing: its failure is logged with the call and handed to the
    // error hooks, and the stream plays on the renderer's current output.
    auto route = [](SipUaVoiceService* self, LifetimeGuard life,
                    std::shared_ptr<ortane::MediaStream> stream, QString callId) -> QCoro::Task<> {
        // The failure arrives as a value, so it can be logged with its call id before it is
        // rethrown to errors_.
        const TaskFailure failure =
            co_await guarded(caughtFailure(self->attachRemoteStream(std::move(stream))), life);
        if (failure) {
            self->logLine(LogSeverity::error, LogSource::webrtc, u"Operation failed"_qs,
                          u"ortane_voice_service._attachRemoteStream"_qs, failure.error, false,
                          callId);
            std::rethrow_exception(failure.error);
        }
    };
    errors_.detach(route(this, lifetime_.guard(), std::move(stream), callId),
                   u"ortane_voice_service._attachRemoteStream"_qs);
}

void SipUaVoiceService::detachRenderer() {
    // A renderer that has not finished initializing is left alone.
    if (rendererInitialized_ && !disposed_) {
        remoteRenderer_->setSource(nullptr);
    }
}

void SipUaVoiceService::onDevicesChanged() {
    if (disposed_) {
        return;
    }
    // Passes false so that plugging a device in or out does not open the microphone.
    errors_.detach(refreshAudioDevices(false), u"ortane_voice_service.refreshAudioDevices"_qs);
}

}  // namespace nembra
