#pragma once

#include <chrono>
#include <coroutine>
#include <memory>

#include "support/fake_time.h"

namespace nembra::testing {

// An awaitable that resumes its coroutine once `time` has moved on by `delay`:
//   co_await FakeDelay{time, 10ms};
struct FakeDelay {
    FakeTime& time;
    std::chrono::milliseconds delay;
    std::shared_ptr<TimerHandle> timer = nullptr;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        timer = time.singleShot(delay, [waiter] { waiter.resume(); });
    }
    void await_resume() const noexcept {}
};

}  // namespace nembra::testing
