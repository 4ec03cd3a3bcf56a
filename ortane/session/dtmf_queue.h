#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "ortane/base/enums.h"
#include "ortane/base/weak_self.h"
#include "ortane/platform/event_loop.h"
#include "ortane/session/dtmf.h"

namespace ortane {

class InDialogSession;
class UA;

// The tones of one call, sent one after another with a fixed interval (RTCSession.sendDTMF).
// Each tone is a step: it is sent by a new DTMF, then the queue waits the interval, measured
// from the start of the step; a comma is a pause of two seconds. A step that starts after the
// call ended does nothing, so tones queued before a hang-up are dropped.
class DtmfQueue {
public:
    static constexpr std::int64_t kPauseMs = 2000;

    explicit DtmfQueue(InDialogSession& session);
    ~DtmfQueue();

    DtmfQueue(const DtmfQueue&) = delete;
    DtmfQueue& operator=(const DtmfQueue&) = delete;

    // Queues `tones` (0-9, A-D, R, #, * and ",", letters in either case) in the user agent's
    // DTMF mode and returns; the first tone leaves on a later turn of the loop. Clamps the
    // duration to 70..6000 ms and the gap to at least 50 ms and writes both back into `options`.
    // Throws InvalidStateError unless the call is confirmed or waiting for its ACK, and
    // TypeError "Invalid tones: <tones>" for an empty text or any other character; nothing is
    // queued then.
    void sendDTMF(std::string_view tones, DtmfOptions& options);

    // Steps not yet started.
    std::size_t waiting() const { return steps_.size(); }
    // A step is about to start or waits out its interval.
    bool busy() const { return busy_; }

private:
    struct Step {
        char tone;  // "," for a pause
        DtmfMode mode;
        DtmfOptions options;
        std::int64_t intervalMs;
    };

    // Runs the steps that follow on a later turn of the loop, or after `delayMs`.
    void schedule(std::int64_t delayMs);
    // Runs steps until one has to wait.
    void runSteps();
    // How long the step waits before the next may start; 0 when it is finished at once.
    std::int64_t run(const Step& step);
    bool callEnded() const;

    InDialogSession& session_;
    std::weak_ptr<UA*> uaHandle_;
    std::deque<Step> steps_;
    TimerId timer_ = 0;
    bool busy_ = false;
    WeakSelf<DtmfQueue> self_{*this};
};

}  // namespace ortane
