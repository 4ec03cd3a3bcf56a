#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "lib/core/async/async_outcome.h"
#include "lib/core/async/lifetime.h"
#include "lib/core/time/timer_source.h"
#include "ortane/media/media_engine.h"

namespace nembra {

class AppLog;

// The settings screen's microphone and speaker test, without network or server: the chosen
// microphone is sent from one local peer connection to a second one in this process, its level
// is reported about seven times a second, and for the speaker test what arrives plays on the
// chosen speaker. One object serves one run. Event loop only; close the test (and wait for it)
// before destroying the object.
class LocalAudioDiagnostics {
public:
    static constexpr std::chrono::milliseconds kMeterInterval{150};
    static constexpr std::chrono::seconds kDeadline{8};
    static constexpr int kEmptyReadLimit = 20;

    struct Callbacks {
        std::function<void(double level)> level;  // 0 (silent or -60 dB) to 1 (full scale)
        std::function<void()> timeout;            // the 8 s are over; the test keeps running
        std::function<void(std::exception_ptr failure)> error;
    };

    LocalAudioDiagnostics(ortane::MediaEngine& engine, TimerSource& timers, AppLog& log);
    ~LocalAudioDiagnostics();

    LocalAudioDiagnostics(const LocalAudioDiagnostics&) = delete;
    LocalAudioDiagnostics& operator=(const LocalAudioDiagnostics&) = delete;

    // Completes once the loopback runs. Device ids are "system" for the system default. Throws
    // AudioTestError "Audio test already used." at once when called a second time or after close.
    [[nodiscard]] QCoro::Task<> start(QString microphoneId, QString speakerId,
                                      bool playThroughSpeaker, Callbacks callbacks);

    // Ends the test and releases everything; every call after the first shares its result.
    [[nodiscard]] QCoro::Task<> close();

    // The microphone level in a statistics report list, from 0 to 1, or none when it has none.
    static std::optional<double> microphoneLevel(const ortane::StatsReportList& reports);

private:
    struct Candidates;

    [[nodiscard]] QCoro::Task<> run(QString microphoneId, QString speakerId,
                                    bool playThroughSpeaker);
    [[nodiscard]] QCoro::Task<> startSteps(QString microphoneId, QString speakerId,
                                           bool playThroughSpeaker);
    [[nodiscard]] QCoro::Task<> connectPeers(bool playThroughSpeaker);
    [[nodiscard]] QCoro::Task<> negotiate();
    void crossCandidates();
    void forwardCandidate(const std::optional<ortane::IceCandidate>& candidate, bool toReceiver);
    void addCandidate(ortane::PeerConnection& destination, const ortane::IceCandidate& candidate);
    void flushCandidates(bool toReceiver);
    void readLevel();
    void levelRead(ortane::MediaResult<ortane::StatsReportList> result);
    void report(std::exception_ptr failure);
    void release();

    ortane::MediaEngine& engine_;
    TimerSource& timers_;
    AppLog& log_;
    Callbacks callbacks_;

    std::shared_ptr<ortane::MediaStream> stream_;
    std::unique_ptr<ortane::PeerConnection> sender_;
    std::unique_ptr<ortane::PeerConnection> receiver_;
    std::unique_ptr<TimerHandle> meter_;
    std::unique_ptr<TimerHandle> deadline_;
    std::optional<AsyncDone> starting_;
    std::optional<AsyncDone> closing_;
    std::vector<ortane::IceCandidate> waitingForReceiver_;
    std::vector<ortane::IceCandidate> waitingForSender_;
    bool used_ = false;
    bool closed_ = false;
    bool reading_ = false;
    int emptyReads_ = 0;
    Lifetime lifetime_;
};

}  // namespace nembra
