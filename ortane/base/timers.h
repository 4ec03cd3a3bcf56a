#pragma once

#include <cstdint>
#include <functional>

#include "ortane/platform/event_loop.h"

namespace ortane {

// The stack's timers. Each returns the id of a timer started on `loop`; 0 stands for "no timer"
// and every clear function ignores it, so a field holding 0 can always be cleared safely.
//
// A delay of 0 (or less) never runs the callback at once: it runs on a later turn of the loop,
// after whatever is being handled now has returned.
inline constexpr TimerId kNoTimer = 0;

TimerId setTimeout(EventLoop& loop, std::function<void()> callback, std::int64_t delayMs);
TimerId setInterval(EventLoop& loop, std::function<void()> callback, std::int64_t intervalMs);
void clearTimeout(EventLoop& loop, TimerId timer);
void clearInterval(EventLoop& loop, TimerId timer);

}  // namespace ortane
