/*
 * Simulates an event loop around a clock, now_, that callers step by hand. Each timer is held
 * twice, in timers_ by id and in dueOrder_ by due time, so a change to one needs the matching
 * change in the other. The posted queue is shared between threads under postedMutex_; the clock
 * and timers have no lock and belong to the driving thread.
 */
#include "support/fake_event_loop.h"

#include <algorithm>

namespace ortane::testing {

FakeEventLoop::FakeEventLoop(std::int64_t wallClockStartMs) : wallClockStartMs_(wallClockStartMs) {}

void FakeEventLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(task));
    }
    postedArrived_.notify_all();
}

TimerId FakeEventLoop::startTimer(std::chrono::milliseconds delay, bool repeating,
                                  std::function<void()> callback) {
    // A negative delay would put the due time before now_ and let advance() turn the clock back.
    delay = std::max(delay, std::chrono::milliseconds(0));
    const auto id = nextTimer_++;
    timers_.emplace(id, Timer{now_ + delay, delay, repeating, std::move(callback)});
    dueOrder_.emplace(now_ + delay, id);
    return id;
}

void FakeEventLoop::cancelTimer(TimerId id) {
    if (auto found = timers_.find(id); found != timers_.end()) {
        dueOrder_.erase({found->second.due, id});
        timers_.erase(found);
    }
}

std::chrono::milliseconds FakeEventLoop::monotonicNow() const {
    return now_;
}

std::int64_t FakeEventLoop::wallClockMs() const {
    return wallClockStartMs_ + now_.count();
}

bool FakeEventLoop::runOnePosted() {
    std::function<void()> task;
    {
        std::lock_guard lock(postedMutex_);
        if (posted_.empty()) {
            return false;
        }
        task = std::move(posted_.front());
        posted_.pop_front();
    }
    // Runs with the lock released, since a task that calls post() takes the same mutex.
    task();
    return true;
}

void FakeEventLoop::runPending() {
    while (runOnePosted()) {
    }
}

void FakeEventLoop::advance(std::chrono::milliseconds step) {
    const auto target = now_ + step;
    runPending();
    for (;;) {
        if (dueOrder_.empty() || dueOrder_.begin()->first > target) {
            break;
        }
        const TimerId id = dueOrder_.begin()->second;
        dueOrder_.erase(dueOrder_.begin());
        auto next = timers_.find(id);
        now_ = next->second.due;
        // Copied, because the callback may cancel its own timer and destroy the stored function
        // while it runs.
        auto callback = next->second.callback;
        if (next->second.repeating) {
            // Counts from the last due time: a 500 ms repeat advanced by 1200 ms fires at 500 and
            // 1000. The 1 ms floor keeps a zero interval from holding advance() at one instant
            // forever.
            next->second.due += std::max(next->second.interval, std::chrono::milliseconds(1));
            dueOrder_.emplace(next->second.due, id);
        } else {
            timers_.erase(next);
        }
        callback();
        runPending();
    }
    now_ = target;
}

bool FakeEventLoop::pumpFor(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        runPending();
        if (done()) {
            return true;
        }
        // The predicate is tested under the lock, so a task posted since runPending() ends the
        // wait at once.
        std::unique_lock lock(postedMutex_);
        if (!postedArrived_.wait_until(lock, deadline, [this] { return !posted_.empty(); })) {
            lock.unlock();
            return done();
        }
    }
}

}  // namespace ortane::testing
