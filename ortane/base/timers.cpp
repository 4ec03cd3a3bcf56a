/*
 * Offers one-shot and repeating timers on top of an EventLoop. Both kinds start through one
 * helper, and the loop owns the running timers; callers hold just the id.
 */
#include "ortane/base/timers.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace ortane {

namespace {

TimerId start(EventLoop& loop, std::function<void()> callback, std::int64_t delayMs,
              bool repeating) {
    // A negative delay is raised to 0 before it reaches the loop.
    const std::chrono::milliseconds delay(std::max<std::int64_t>(delayMs, 0));
    return loop.startTimer(delay, repeating, std::move(callback));
}

}  // namespace

TimerId setTimeout(EventLoop& loop, std::function<void()> callback, std::int64_t delayMs) {
    return start(loop, std::move(callback), delayMs, false);
}

TimerId setInterval(EventLoop& loop, std::function<void()> callback, std::int64_t intervalMs) {
    return start(loop, std::move(callback), intervalMs, true);
}

void clearTimeout(EventLoop& loop, TimerId timer) {
    if (timer != kNoTimer) {
        loop.cancelTimer(timer);
    }
}

void clearInterval(EventLoop& loop, TimerId timer) {
    // Both kinds have ids from the same loop, so cancelling is identical.
    clearTimeout(loop, timer);
}

}  // namespace ortane
