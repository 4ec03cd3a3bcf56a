#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace ortane {

using TimerId = std::uint64_t;

// The loop the whole stack runs on. The stack never blocks and starts no threads: everything it
// does happens inside callbacks of this loop, one at a time.
class EventLoop {
public:
    virtual ~EventLoop() = default;

    // Queues `task` to run on the loop after the current callback returns. The one call that is
    // safe from any thread: engines with threads of their own hand results back through it.
    virtual void post(std::function<void()> task) = 0;

    // Starts a timer on the loop; a repeating timer fires every `delay` until cancelled.
    // Never returns 0, so 0 can stand for "no timer".
    virtual TimerId startTimer(std::chrono::milliseconds delay, bool repeating,
                               std::function<void()> callback) = 0;

    // Stops a timer; unknown or already finished ids are ignored.
    virtual void cancelTimer(TimerId id) = 0;

    // Monotonic time since an arbitrary origin.
    virtual std::chrono::milliseconds monotonicNow() const = 0;

    // Wall-clock time as milliseconds since the Unix epoch.
    virtual std::int64_t wallClockMs() const = 0;
};

}  // namespace ortane
