#include "ortane/platform/scoped_event_loop.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/fake_event_loop.h"

namespace ortane::testing {
namespace {

using namespace std::chrono_literals;

TEST(ScopedEventLoopTest, NothingStartedThroughItRunsAfterItIsGone) {
    FakeEventLoop loop;
    int fired = 0;
    auto held = std::make_shared<int>(0);
    {
        ScopedEventLoop scoped(loop);
        scoped.startTimer(10ms, false, [&fired] { ++fired; });
        scoped.startTimer(50ms, false, [&fired, held] { ++fired; });
        scoped.startTimer(20ms, true, [&fired] { ++fired; });
        scoped.post([&fired] { ++fired; });
        const TimerId cancelled = scoped.startTimer(5ms, false, [&fired] { fired += 100; });
        scoped.cancelTimer(cancelled);

        loop.advance(45ms);  // the post, the 10 ms timer and the repeating one twice
        EXPECT_EQ(fired, 4);
        EXPECT_EQ(scoped.pendingTimerCount(), 2u);
        scoped.post([&fired] { ++fired; });
    }
    // The pending timers were cancelled and released what they held.
    EXPECT_EQ(loop.activeTimerCount(), 0u);
    EXPECT_EQ(held.use_count(), 1);
    loop.advance(1s);
    EXPECT_EQ(fired, 4);
}

}  // namespace
}  // namespace ortane::testing
