#pragma once

#include <memory>
#include <set>

#include "ortane/platform/event_loop.h"

namespace ortane {

// An EventLoop that forwards to another and, when it is destroyed, cancels every timer started
// through it that has not fired yet and drops the tasks posted through it that have not run.
// An owner such as the user agent gives it to everything it creates, so that nothing it started
// runs after the owner is gone. Like the loop it forwards to, it is used on the loop's thread,
// except post(), which may be called from any thread.
class ScopedEventLoop final : public EventLoop {
public:
    explicit ScopedEventLoop(EventLoop& loop) : loop_(loop) {}
    ~ScopedEventLoop() override;

    ScopedEventLoop(const ScopedEventLoop&) = delete;
    ScopedEventLoop& operator=(const ScopedEventLoop&) = delete;

    void post(std::function<void()> task) override;
    TimerId startTimer(std::chrono::milliseconds delay, bool repeating,
                       std::function<void()> callback) override;
    void cancelTimer(TimerId id) override;
    std::chrono::milliseconds monotonicNow() const override { return loop_.monotonicNow(); }
    std::int64_t wallClockMs() const override { return loop_.wallClockMs(); }

    std::size_t pendingTimerCount() const { return timers_->size(); }

private:
    EventLoop& loop_;
    // Shared with the callbacks, which take their timer out once it has fired.
    std::shared_ptr<std::set<TimerId>> timers_ = std::make_shared<std::set<TimerId>>();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ortane
