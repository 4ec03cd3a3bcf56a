#pragma once

#include "lib/core/time/timer_source.h"

namespace nembra {

// Timers on the Qt event loop of the calling thread.
class QtTimerSource final : public TimerSource {
public:
    std::unique_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay,
                                            std::function<void()> callback) override;
    std::unique_ptr<TimerHandle> repeating(std::chrono::milliseconds interval,
                                           std::function<void()> callback) override;
};

}  // namespace nembra
