/*
 * Checks the timeout and interval helpers on a fake event loop, where time moves only when a test
 * calls advance. Callbacks therefore run at known points and no test has to wait.
 */
#include "ortane/base/timers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_event_loop.h"

namespace ortane {
namespace {

using std::chrono::milliseconds;

TEST(Timers, TimeoutFiresOnceWhenDue) {
    testing::FakeEventLoop loop;
    int fired = 0;
    setTimeout(
        loop, [&] { ++fired; }, 32000);

    // One millisecond short of the delay nothing may run. The long advance afterwards shows that
    // the timeout does not repeat.
    loop.advance(milliseconds(31999));
    EXPECT_EQ(fired, 0);
    loop.advance(milliseconds(1));
    loop.advance(milliseconds(100000));
    EXPECT_EQ(fired, 1);
}

TEST(Timers, ZeroOrNegativeDelayRunsOnALaterTurnNeverAtOnce) {
    testing::FakeEventLoop loop;
    std::vector<std::string> order;
    for (std::int64_t delay : {0, -5}) {
        // The delay is captured by value because the loop variable is gone by the time the
        // callback runs.
        setTimeout(
            loop, [&order, delay] { order.push_back("timer " + std::to_string(delay)); }, delay);
    }
    order.push_back("handler done");
    loop.advance(milliseconds(0));
    // The timer set with -5 does not overtake the one set with 0: both are due at once and run in
    // the order they were set.
    EXPECT_EQ(order, (std::vector<std::string>{"handler done", "timer 0", "timer -5"}));
}

TEST(Timers, IntervalRepeatsUntilCleared) {
    testing::FakeEventLoop loop;
    int fired = 0;
    const TimerId interval = setInterval(
        loop, [&] { ++fired; }, 60000);

    loop.advance(milliseconds(180000));
    // Due at 60000, 120000 and 180000, the last exactly at the end of the advance.
    EXPECT_EQ(fired, 3);
    clearInterval(loop, interval);
    loop.advance(milliseconds(180000));
    EXPECT_EQ(fired, 3);
}

TEST(Timers, ClearingStopsAPendingTimeoutAndIgnoresNoTimer) {
    testing::FakeEventLoop loop;
    bool fired = false;
    const TimerId timeout = setTimeout(
        loop, [&] { fired = true; }, 1000);
    EXPECT_NE(timeout, kNoTimer);

    clearTimeout(loop, kNoTimer);
    clearInterval(loop, kNoTimer);
    clearTimeout(loop, timeout);
    clearTimeout(loop, timeout);  // twice is harmless
    loop.advance(milliseconds(5000));
    EXPECT_FALSE(fired);
    // A cleared timer must also leave the loop, not merely stay silent.
    EXPECT_EQ(loop.activeTimerCount(), 0u);
}

}  // namespace
}  // namespace ortane
