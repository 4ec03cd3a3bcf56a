#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "lib/core/platform/freed_memory.h"
#include "ortane/platform/event_loop.h"

namespace nembra {

// Gives the memory a burst of received messages freed back to the system once the connection
// has been quiet for a while. glibc keeps freed heap for reuse: after a flood of requests the
// phone would stay tens of MB larger for good, although every transaction has gone.
class BurstMemoryRelease {
public:
    // What a release does; by default it hands the heap's free memory back (releaseFreedMemory).
    using Release = std::function<void()>;

    // A burst is this many messages; the release follows once none came for kQuiet.
    static constexpr std::size_t kBurst = 1000;
    static constexpr std::chrono::milliseconds kQuiet{1000};

    explicit BurstMemoryRelease(ortane::EventLoop& loop, Release release = releaseFreedMemory);
    ~BurstMemoryRelease();

    BurstMemoryRelease(const BurstMemoryRelease&) = delete;
    BurstMemoryRelease& operator=(const BurstMemoryRelease&) = delete;

    // One message arrived.
    void noteReceived();

private:
    void onQuietCheck();

    ortane::EventLoop& loop_;
    Release release_;
    std::size_t sinceRelease_ = 0;  // messages since the last release
    std::size_t sinceCheck_ = 0;    // messages since the timer was armed
    ortane::TimerId timer_ = 0;
};

}  // namespace nembra
