/*
 * Runs a microphone test over two peer connections joined inside the process. start() resolves the
 * devices, captures the microphone, connects the peers and only then starts the meter, which polls
 * the sender's statistics and passes levels to the callbacks. close() can arrive at any suspension
 * point: it sets closed_, which the start steps and callbacks check, waits for the start to settle
 * and then releases everything. The peers therefore stay in place while a start that close()
 * interrupts is still using them.
 */
#include "lib/features/voice/application/local_audio_diagnostics.h"

#include <cmath>

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/voice/application/audio_test_error.h"
#include "lib/features/voice/application/media_task.h"

namespace nembra {
namespace {

using ortane::MediaDeviceInfo;

const QString kOperationFailed = QStringLiteral("Operation failed");
constexpr auto kSystemDevice = "system";

// The first device of the wanted kind serves for "system"; any other choice needs an exact id
// match, with no fallback to another device. The result is empty when nothing fits.
std::optional<MediaDeviceInfo> resolveDevice(const std::vector<MediaDeviceInfo>& devices,
                                             const char* kind, const QString& chosenId) {
    for (const MediaDeviceInfo& device : devices) {
        if (device.kind != kind) {
            continue;
        }
        if (chosenId == QLatin1String(kSystemDevice) || device.deviceId == chosenId.toStdString()) {
            return device;
        }
    }
    return std::nullopt;
}

}  // namespace

LocalAudioDiagnostics::LocalAudioDiagnostics(ortane::MediaEngine& engine, TimerSource& timers,
                                             AppLog& log)
    : engine_(engine), timers_(timers), log_(log) {}

LocalAudioDiagnostics::~LocalAudioDiagnostics() {
    // Set before the release, so that a handler running during the teardown finds the test closed.
    closed_ = true;
    release();
}

// The first matching report with a finite level decides. The linear level becomes decibels, and
// the range from -60 to 0 dB is spread over 0 to 1: a level of 0.1 is -20 dB and gives 40 / 60,
// about 0.67, while 0.001 is -60 dB and gives 0.
std::optional<double> LocalAudioDiagnostics::microphoneLevel(
    const ortane::StatsReportList& reports) {
    for (const ortane::StatsReport& report : reports) {
        if (report.type != "media-source" && report.type != "track") {
            continue;
        }
        const auto value = report.number("audioLevel");
        if (!value || !std::isfinite(*value)) {
            continue;
        }
        // The logarithm has no finite value at zero or below, so silence is answered before it is
        // taken.
        if (*value <= 0) {
            return 0.0;
        }
        return std::clamp((20 * std::log10(*value) + 60) / 60, 0.0, 1.0);
    }
    return std::nullopt;
}

// This is a plain function that returns the coroutine of run(), so a repeated use throws at the
// call itself and not at the await. starting_ is set before anything can suspend, which lets a
// close() right afterwards find a start to wait for.
QCoro::Task<> LocalAudioDiagnostics::start(QString microphoneId, QString speakerId,
                                           bool playThroughSpeaker, Callbacks callbacks) {
    if (used_ || closed_) {
        throw AudioTestError(QStringLiteral("Audio test already used."));
    }
    used_ = true;
    callbacks_ = std::move(callbacks);
    starting_ = AsyncDone();
    return run(std::move(microphoneId), std::move(speakerId), playThroughSpeaker);
}

QCoro::Task<> LocalAudioDiagnostics::run(QString microphoneId, QString speakerId,
                                         bool playThroughSpeaker) {
    AsyncDone done = *starting_;
    try {
        co_await startSteps(std::move(microphoneId), std::move(speakerId), playThroughSpeaker);
    } catch (const std::exception& error) {
        log_.write(LogSeverity::warning, LogSource::audio, kOperationFailed,
                   {.error = error, .operation = QStringLiteral("local_audio_diagnostics._start")});
        // Timers go first, then the devices and peers, and only then is the waiting close() woken.
        // The failure reaches both sides: close() through the handle and the caller of start()
        // through the rethrow.
        meter_.reset();
        deadline_.reset();
        release();
        done.fail(std::current_exception());
        throw;
    }
    done.resolve({});
}

QCoro::Task<> LocalAudioDiagnostics::startSteps(QString microphoneId, QString speakerId,
                                                bool playThroughSpeaker) {
    const auto devices = co_await enumerateMediaDevices(engine_);
    // Each suspension in these steps may let close() run, hence the repeated check. Leaving early
    // is no error: start() completes normally and close() then releases what was gathered so far.
    if (closed_) {
        co_return;
    }
    const auto microphone = resolveDevice(devices, "audioinput", microphoneId);
    if (!microphone) {
        throw AudioTestError(QStringLiteral("The selected microphone is no longer available."));
    }
    std::optional<MediaDeviceInfo> speaker;
    // The speaker is looked up only when it will be used, so a missing speaker does not stop a
    // test of the microphone alone.
    if (playThroughSpeaker) {
        speaker = resolveDevice(devices, "audiooutput", speakerId);
        if (!speaker) {
            throw AudioTestError(QStringLiteral("The selected speaker is no longer available."));
        }
    }

    // The stream goes into the member before closed_ is checked, so a capture that finishes after
    // close() began is still stopped by release().
    stream_ = co_await captureMicrophone(
        engine_, audioCaptureConstraints(QString::fromStdString(microphone->deviceId)));
    if (closed_) {
        co_return;
    }
    if (stream_->audioTracks().empty()) {
        throw AudioTestError(QStringLiteral("The selected microphone did not provide audio."));
    }

    co_await selectEngineAudioInput(engine_, microphone->deviceId);
    if (closed_) {
        co_return;
    }
    if (speaker) {
        co_await selectEngineAudioOutput(engine_, speaker->deviceId);
        if (closed_) {
            co_return;
        }
    }
    co_await connectPeers(playThroughSpeaker);
    if (closed_) {
        co_return;
    }
    // The timers come last, so no level or time-out is reported before the loopback runs, and the
    // 8 s do not include the set-up time.
    meter_ = timers_.repeating(kMeterInterval, [this] { readLevel(); });
    deadline_ = timers_.singleShot(kDeadline, [this] {
        if (!closed_ && callbacks_.timeout) {
            callbacks_.timeout();
        }
    });
}

QCoro::Task<> LocalAudioDiagnostics::connectPeers(bool playThroughSpeaker) {
    // Without ICE servers the peers gather only local addresses, which is enough for two ends in
    // one process.
    const ortane::RtcConfiguration noIceServers;
    sender_ = co_await mediaTask<std::unique_ptr<ortane::PeerConnection>>(
        [&](auto done) { engine_.createPeerConnection(noIceServers, std::move(done)); });
    if (closed_) {
        co_return;
    }
    receiver_ = co_await mediaTask<std::unique_ptr<ortane::PeerConnection>>(
        [&](auto done) { engine_.createPeerConnection(noIceServers, std::move(done)); });
    if (closed_) {
        co_return;
    }
    // Only the speaker test lets the microphone be heard.
    receiver_->setTrackHandler([this, playThroughSpeaker](const ortane::TrackEvent& event) {
        if (event.track && event.track->kind() == "audio") {
            event.track->setEnabled(playThroughSpeaker && !closed_);
        }
    });
    // The candidate handlers must be in place before negotiation, because setting a local
    // description starts the gathering. The tracks are likewise added first, so that the offer
    // describes the audio.
    crossCandidates();
    for (const auto& track : stream_->audioTracks()) {
        co_await mediaTask<std::shared_ptr<ortane::RtpSender>>(
            [&](auto done) { sender_->addTrack(track, stream_, std::move(done)); });
    }
    co_await negotiate();
}

// Carries out the offer and answer exchange in its fixed order: each description is set locally on
// its maker before the other side receives it. closed_ is not checked between the steps, since
// close() waits for the start before it releases the peers.
QCoro::Task<> LocalAudioDiagnostics::negotiate() {
    const ortane::OfferAnswerOptions options;
    const auto offer = co_await mediaTask<ortane::SessionDescription>(
        [&](auto done) { sender_->createOffer(options, std::move(done)); });
    co_await mediaTask(
        [&](ortane::MediaDone done) { sender_->setLocalDescription(offer, std::move(done)); });
    co_await mediaTask(
        [&](ortane::MediaDone done) { receiver_->setRemoteDescription(offer, std::move(done)); });
    // The receiver has its remote description from here on, so the sender's candidates that came
    // too early can be added. The other direction has to wait for the answer below.
    flushCandidates(true);
    const auto answer = co_await mediaTask<ortane::SessionDescription>(
        [&](auto done) { receiver_->createAnswer(options, std::move(done)); });
    co_await mediaTask(
        [&](ortane::MediaDone done) { receiver_->setLocalDescription(answer, std::move(done)); });
    co_await mediaTask(
        [&](ortane::MediaDone done) { sender_->setRemoteDescription(answer, std::move(done)); });
    flushCandidates(false);
}

void LocalAudioDiagnostics::crossCandidates() {
    sender_->setIceCandidateHandler(
        [this](const auto& candidate) { forwardCandidate(candidate, true); });
    receiver_->setIceCandidateHandler(
        [this](const auto& candidate) { forwardCandidate(candidate, false); });
}

void LocalAudioDiagnostics::forwardCandidate(const std::optional<ortane::IceCandidate>& candidate,
                                             bool toReceiver) {
    // An absent or empty candidate only marks the end of gathering and has nothing to forward.
    if (!candidate || candidate->candidate.empty() || closed_) {
        return;
    }
    ortane::PeerConnection* destination = toReceiver ? receiver_.get() : sender_.get();
    if (destination == nullptr) {
        return;
    }
    // A peer connection cannot take candidates before its remote description is set, so early ones
    // are queued per direction until flushCandidates().
    if (!destination->remoteDescription()) {
        (toReceiver ? waitingForReceiver_ : waitingForSender_).push_back(*candidate);
        return;
    }
    addCandidate(*destination, *candidate);
}

void LocalAudioDiagnostics::flushCandidates(bool toReceiver) {
    // The queue is emptied before the loop, so each candidate is handed over once and a candidate
    // arriving meanwhile cannot change the list being walked.
    auto waiting = std::exchange(toReceiver ? waitingForReceiver_ : waitingForSender_, {});
    ortane::PeerConnection& destination = toReceiver ? *receiver_ : *sender_;
    for (const auto& candidate : waiting) {
        if (!closed_) {
            addCandidate(destination, candidate);
        }
    }
}

void LocalAudioDiagnostics::addCandidate(ortane::PeerConnection& destination,
                                         const ortane::IceCandidate& candidate) {
    destination.addIceCandidate(
        candidate, [this, alive = lifetime_.guard()](std::optional<ortane::MediaError> error) {
            // The answer may arrive after this object is gone, so the guard is checked before any
            // member is touched. A refused candidate is reported but does not end the test.
            if (!error || !alive) {
                return;
            }
            const VoiceMediaError failure(error->message);
            log_.error(LogSource::audio, QStringLiteral("testMicrophone.iceCandidate"), failure);
            report(std::make_exception_ptr(failure));
        });
}

void LocalAudioDiagnostics::readLevel() {
    // One statistics request runs at a time: a tick that comes while the previous answer is
    // outstanding is skipped, so slow answers do not pile up.
    if (closed_ || reading_ || !sender_) {
        return;
    }
    reading_ = true;
    sender_->getStats([this, alive = lifetime_.guard()](auto result) {
        if (alive) {
            levelRead(std::move(result));
        }
    });
}

void LocalAudioDiagnostics::levelRead(ortane::MediaResult<ortane::StatsReportList> result) {
    // Cleared before every early return, or one failed reading would block all later ticks. The
    // meter keeps running after a failure, so the next tick tries again.
    reading_ = false;
    if (closed_) {
        return;
    }
    if (!result.ok()) {
        const VoiceMediaError failure(result.error().message);
        log_.error(LogSource::audio, QStringLiteral("local_audio_diagnostics._start"), failure);
        report(std::make_exception_ptr(failure));
        return;
    }
    if (const auto level = microphoneLevel(result.value())) {
        // A reading with a level restarts the count, so occasional gaps do not add up to the
        // limit.
        emptyReads_ = 0;
        if (callbacks_.level) {
            callbacks_.level(*level);
        }
        return;
    }
    // Twenty readings without a level take at least about 3 s at 150 ms each. The meter is then
    // dropped before the report, so this message is given once.
    if (++emptyReads_ == kEmptyReadLimit) {
        meter_.reset();
        report(std::make_exception_ptr(
            AudioTestError(QStringLiteral("This audio driver did not report microphone levels."))));
    }
}

void LocalAudioDiagnostics::report(std::exception_ptr failure) {
    if (!closed_ && callbacks_.error) {
        callbacks_.error(std::move(failure));
    }
}

QCoro::Task<> LocalAudioDiagnostics::close() {
    // A later caller waits on the first call's handle and does not repeat the teardown.
    if (closing_) {
        const AsyncDone first = *closing_;
        co_await first;
        co_return;
    }
    AsyncDone done;
    closing_ = done;
    // Set before the wait below, so that a start still under way stops at its next check instead
    // of going on to run the timers.
    closed_ = true;
    meter_.reset();
    deadline_.reset();
    if (starting_) {
        try {
            const AsyncDone started = *starting_;
            // The caller of start() already receives this failure. Here it is only logged, so that
            // closing still goes on to the release.
            co_await started;
        } catch (const std::exception& error) {
            log_.write(
                LogSeverity::warning, LogSource::audio, kOperationFailed,
                {.error = error, .operation = QStringLiteral("local_audio_diagnostics.close")});
        }
    }
    release();
    done.resolve({});
}

// Shared by a failed start, close() and the destructor. The members are moved into locals first,
// so a repeated call finds nothing left to release.
void LocalAudioDiagnostics::release() {
    auto stream = std::move(stream_);
    auto sender = std::move(sender_);
    auto receiver = std::move(receiver_);
    // Each step catches its own exception, so a failure in one does not keep the later ones from
    // running.
    const auto guarded = [this](const std::function<void()>& step) {
        try {
            step();
        } catch (const std::exception& error) {
            log_.write(
                LogSeverity::warning, LogSource::audio, kOperationFailed,
                {.error = error, .operation = QStringLiteral("local_audio_diagnostics._release")});
        }
    };
    guarded([&] {
        if (stream) {
            for (const auto& track : stream->tracks()) {
                // Stopping the tracks ends the capture itself; closing the peers alone would leave
                // the microphone in use.
                track->stop();
            }
        }
    });
    guarded([&] {
        if (sender) {
            sender->close([](auto) {});
        }
    });
    guarded([&] {
        if (receiver) {
            receiver->close([](auto) {});
        }
    });
    // The peers are destroyed only after both were asked to close, and the stream they carried
    // goes last.
    guarded([&] { sender.reset(); });
    guarded([&] { receiver.reset(); });
    guarded([&] { stream.reset(); });
}

}  // namespace nembra
