/*
 * Checks the order of timers and posted tasks on simulated time, and the handover of a task
 * between threads in real time.
 */
#include "support/fake_event_loop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ortane::testing {
namespace {

using namespace std::chrono_literals;

TEST(FakeEventLoop, TimersFireInOrderAndPostedTasksRunBetweenThem) {
    FakeEventLoop loop;
    std::vector<std::string> seen;
    loop.startTimer(32s, false, [&] { seen.push_back("B@" + std::to_string(loop.monotonicNow().count())); });
    loop.startTimer(500ms, false, [&] {
        seen.push_back("A");
        loop.post([&] { seen.push_back("posted"); });
    });
    const auto cancelled = loop.startTimer(1s, false, [&] { seen.push_back("never"); });
    loop.cancelTimer(cancelled);
    // At 500 ms A runs and its posted task follows before the clock jumps to 32000; both one-shot
    // timers are gone by 40 s.
    loop.advance(40s);
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "posted", "B@32000"}));
    EXPECT_EQ(loop.activeTimerCount(), 0u);
}

TEST(FakeEventLoop, PumpRunsTasksPostedFromAnotherThread) {
    FakeEventLoop loop;
    bool arrived = false;
    std::thread worker([&] { loop.post([&] { arrived = true; }); });
    // Five seconds is only the ceiling: the pump returns once the task has run.
    EXPECT_TRUE(loop.pumpFor(5s, [&] { return arrived; }));
    worker.join();
}

}  // namespace
}  // namespace ortane::testing
