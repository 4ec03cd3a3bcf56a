#pragma once

#include <memory>

#include "lib/core/time/timer_source.h"

namespace nembra {

// After a large answer, or one given up at its limit, Qt's network thread and the reader free
// megabytes that glibc would otherwise keep resident for good. A second and again five seconds
// after the last large answer, the freed pages go back to the system.
class HttpMemoryRelease {
public:
    explicit HttpMemoryRelease(TimerSource& timers) : timers_(timers) {}

    void noteLargeAnswer();

private:
    TimerSource& timers_;
    std::unique_ptr<TimerHandle> soon_;
    std::unique_ptr<TimerHandle> later_;
};

}  // namespace nembra
