/*
 * Counts incoming messages with no timer running until a burst is reached, then checks with
 * one-shot timers and calls the release after an interval without arrivals.
 */
#include "lib/core/sip/burst_memory_release.h"

#include <utility>

namespace nembra {

BurstMemoryRelease::BurstMemoryRelease(ortane::EventLoop& loop, Release release)
    : loop_(loop), release_(std::move(release)) {}

BurstMemoryRelease::~BurstMemoryRelease() {
    if (timer_ != 0) {
        loop_.cancelTimer(timer_);
    }
}

void BurstMemoryRelease::noteReceived() {
    ++sinceRelease_;
    ++sinceCheck_;
    if (timer_ == 0 && sinceRelease_ >= kBurst) {
        sinceCheck_ = 0;
        timer_ = loop_.startTimer(kQuiet, false, [this] { onQuietCheck(); });
    }
}

void BurstMemoryRelease::onQuietCheck() {
    timer_ = 0;
    if (sinceCheck_ > 0) {
        // Still arriving: look again once they stop.
        sinceCheck_ = 0;
        // A last message 0.1 s into an interval is seen at 1 s, and the release follows at 2 s.
        timer_ = loop_.startTimer(kQuiet, false, [this] { onQuietCheck(); });
        return;
    }
    sinceRelease_ = 0;
    release_();
}

}  // namespace nembra
