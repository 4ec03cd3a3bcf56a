/*
 * Checks when the release callback runs: once per burst of kBurst messages, after the connection
 * has gone quiet. Messages go in through noteReceived() and time moves only through
 * loop.advance(), so no test really waits.
 */
#include "lib/core/sip/burst_memory_release.h"

#include <gtest/gtest.h>

#include "support/fake_event_loop.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;

class BurstMemoryReleaseTest : public ::testing::Test {
protected:
    void receive(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            release.noteReceived();
        }
    }

    ortane::testing::FakeEventLoop loop;
    int releases = 0;
    BurstMemoryRelease release{loop, [this] { ++releases; }};
};

TEST_F(BurstMemoryReleaseTest, ABurstIsReleasedOnceTheConnectionHasBeenQuietForASecond) {
    receive(BurstMemoryRelease::kBurst);
    loop.advance(999ms);
    EXPECT_EQ(releases, 0);
    receive(10);  // still arriving: the quiet second starts again
    // This reaches 1999 ms, a full second after the ten messages at 999 ms, and still nothing may
    // be released. The release falls in the next step, by 2999 ms.
    loop.advance(1000ms);
    EXPECT_EQ(releases, 0);
    loop.advance(1000ms);
    EXPECT_EQ(releases, 1);
    loop.advance(10s);
    EXPECT_EQ(releases, 1) << "once per burst";
}

TEST_F(BurstMemoryReleaseTest, OrdinaryTrafficReleasesNothingAndAGoneReleaseCancelsItsTimer) {
    receive(BurstMemoryRelease::kBurst - 1);
    loop.advance(10s);
    EXPECT_EQ(releases, 0);
    {
        int released = 0;
        BurstMemoryRelease shortLived(loop, [&] { ++released; });
        for (std::size_t i = 0; i < BurstMemoryRelease::kBurst; ++i) {
            shortLived.noteReceived();
        }
    }
    loop.advance(10s);  // its timer went with it
    EXPECT_EQ(releases, 0);
}

}  // namespace
}  // namespace nembra
