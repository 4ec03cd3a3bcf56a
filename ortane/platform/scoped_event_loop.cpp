/*
 * Wraps another loop so that callbacks end with the scope: posted tasks check a shared alive flag,
 * and the destructor cancels the timers still in a shared set.
 */
#include "ortane/platform/scoped_event_loop.h"

#include <utility>

namespace ortane {

ScopedEventLoop::~ScopedEventLoop() {
    *alive_ = false;
    // Cancelling releases each callback, and with it what the callback holds.
    const std::set<TimerId> pending = std::move(*timers_);
    // A moved-from set has no promised content; once cleared, a cancelTimer call made during the
    // loop below finds nothing.
    timers_->clear();
    for (TimerId id : pending) {
        loop_.cancelTimer(id);
    }
}

void ScopedEventLoop::post(std::function<void()> task) {
    // Read on the loop's thread only, when the task runs.
    std::weak_ptr<bool> alive = alive_;
    loop_.post([alive, task = std::move(task)] {
        if (auto flag = alive.lock(); flag && *flag) {
            task();
        }
    });
}

TimerId ScopedEventLoop::startTimer(std::chrono::milliseconds delay, bool repeating,
                                    std::function<void()> callback) {
    // The id is known only after startTimer returns, so the callback reads it through this shared
    // cell.
    auto id = std::make_shared<TimerId>(0);
    std::weak_ptr<std::set<TimerId>> timers = timers_;
    const TimerId started =
        loop_.startTimer(delay, repeating, [id, timers, repeating, callback = std::move(callback)] {
            // A one-shot id is dropped before the callback, which may destroy this scope.
            if (!repeating) {
                if (auto set = timers.lock()) {
                    set->erase(*id);
                }
            }
            callback();
        });
    *id = started;
    timers_->insert(started);
    return started;
}

void ScopedEventLoop::cancelTimer(TimerId id) {
    if (timers_->erase(id) > 0) {
        loop_.cancelTimer(id);
    }
}

}  // namespace ortane
