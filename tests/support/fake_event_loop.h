#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "ortane/platform/event_loop.h"

namespace ortane::testing {

// The stack's loop for tests. Time moves only through advance(); posted tasks run when the test
// calls runPending(), advance() or pumpFor(). post() may be called from any thread, so engines
// with threads of their own (the media engine) can be tested on it with real time via pumpFor().
class FakeEventLoop final : public EventLoop {
public:
    explicit FakeEventLoop(std::int64_t wallClockStartMs = 1'772'443'800'000);

    void post(std::function<void()> task) override;
    TimerId startTimer(std::chrono::milliseconds delay, bool repeating,
                       std::function<void()> callback) override;
    void cancelTimer(TimerId id) override;
    std::chrono::milliseconds monotonicNow() const override;
    std::int64_t wallClockMs() const override;

    // Runs posted tasks (and the tasks they post) until none is left.
    void runPending();

    // Moves time forward, running posted tasks and every timer that falls due on the way.
    void advance(std::chrono::milliseconds step);

    // Runs posted tasks as they arrive from other threads, in real time, until `done` holds or
    // `limit` passes; returns whether `done` held. Fake time does not move.
    bool pumpFor(std::chrono::milliseconds limit, const std::function<bool()>& done);

    std::size_t activeTimerCount() const { return timers_.size(); }

private:
    struct Timer {
        std::chrono::milliseconds due;
        std::chrono::milliseconds interval;
        bool repeating;
        std::function<void()> callback;
    };

    bool runOnePosted();

    std::int64_t wallClockStartMs_;
    std::chrono::milliseconds now_{0};
    TimerId nextTimer_ = 1;
    std::map<TimerId, Timer> timers_;
    // The timers by when they fall due, then by id: the next one is always the first.
    std::set<std::pair<std::chrono::milliseconds, TimerId>> dueOrder_;

    std::mutex postedMutex_;
    std::condition_variable postedArrived_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace ortane::testing
