#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace nembra {

// A running timer. Destroying the handle stops it, so a timer never outlives its owner.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Where the app's timers come from. Callbacks run on the event loop that owns the source.
class TimerSource {
public:
    virtual ~TimerSource() = default;

    [[nodiscard]] virtual std::unique_ptr<TimerHandle> singleShot(
        std::chrono::milliseconds delay, std::function<void()> callback) = 0;

    [[nodiscard]] virtual std::unique_ptr<TimerHandle> repeating(
        std::chrono::milliseconds interval, std::function<void()> callback) = 0;
};

}  // namespace nembra
