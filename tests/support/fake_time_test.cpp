/*
 * Pins down the firing order, the repeat count and the cancelling that other tests rely on when
 * they drive time by hand.
 */
#include "support/fake_time.h"

#include <gtest/gtest.h>

#include <vector>

namespace nembra::testing {
namespace {

using namespace std::chrono_literals;

TEST(FakeTime, FiresTimersInDueOrderAtTheirOwnTime) {
    FakeTime time;
    const auto start = time.now();
    std::vector<std::pair<int, qint64>> fired;
    // Created before the earlier timer, so creation order alone would give the wrong result.
    auto late = time.singleShot(60s, [&] { fired.emplace_back(60, start.msecsTo(time.now())); });
    auto early = time.singleShot(30s, [&] { fired.emplace_back(30, start.msecsTo(time.now())); });
    time.advance(300s);
    EXPECT_EQ(fired, (std::vector<std::pair<int, qint64>>{{30, 30'000}, {60, 60'000}}));
    EXPECT_EQ(time.monotonic(), 300s);
    EXPECT_FALSE(late->isActive());
}

TEST(FakeTime, RepeatingTimerAndCancellation) {
    FakeTime time;
    int ticks = 0;
    auto tick = time.repeating(10s, [&] { ++ticks; });
    time.advance(35s);
    // Ticks fall at 10, 20 and 30 s; the next is due at 40 s, beyond 35.
    EXPECT_EQ(ticks, 3);
    tick.reset();
    time.advance(60s);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(time.activeTimerCount(), 0u);
}

TEST(FakeTime, CallbackMayCancelItsOwnTimer) {
    FakeTime time;
    int ticks = 0;
    std::unique_ptr<TimerHandle> tick;
    // Resetting the handle destroys it while its own callback is running.
    tick = time.repeating(1s, [&] {
        if (++ticks == 2) tick.reset();
    });
    time.advance(10s);
    EXPECT_EQ(ticks, 2);
}

}  // namespace
}  // namespace nembra::testing
