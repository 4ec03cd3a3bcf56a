/*
 * Keeps timers in a map by id and steps one elapsed counter through their due times, deriving the
 * wall clock as an origin plus that counter. The map and the handle share each entry, so a handle
 * can still report its state after the timer has left the map.
 */
#include "support/fake_time.h"

#include <algorithm>

namespace nembra::testing {

struct FakeTime::Entry {
    std::chrono::milliseconds due;
    std::chrono::milliseconds interval;
    bool repeat;
    bool active = true;
    std::function<void()> callback;
};

class FakeTime::Handle final : public TimerHandle {
public:
    Handle(FakeTime& owner, std::uint64_t id, std::shared_ptr<Entry> entry)
        : owner_(owner), alive_(owner.lifetime_.guard()), id_(id), entry_(std::move(entry)) {}
    ~Handle() override { cancel(); }

    void cancel() override {
        entry_->active = false;
        // Once the clock is gone only the shared entry is touched, so a handle may outlive its
        // clock.
        if (alive_) {
            owner_.timers_.erase(id_);
        }
    }
    bool isActive() const override { return entry_->active; }

private:
    FakeTime& owner_;
    LifetimeGuard alive_;
    std::uint64_t id_;
    std::shared_ptr<Entry> entry_;
};

FakeTime::FakeTime(QDateTime start) : wallOrigin_(std::move(start)) {}

FakeTime::~FakeTime() = default;

QDateTime FakeTime::now() const {
    return wallOrigin_.addMSecs(elapsed_.count());
}

std::chrono::microseconds FakeTime::sinceEpoch() const {
    return std::chrono::milliseconds(now().toMSecsSinceEpoch()) + micros_;
}

std::chrono::milliseconds FakeTime::monotonic() const {
    return elapsed_;
}

std::unique_ptr<TimerHandle> FakeTime::singleShot(std::chrono::milliseconds delay,
                                                  std::function<void()> callback) {
    return schedule(delay, false, std::move(callback));
}

std::unique_ptr<TimerHandle> FakeTime::repeating(std::chrono::milliseconds interval,
                                                 std::function<void()> callback) {
    return schedule(interval, true, std::move(callback));
}

std::unique_ptr<TimerHandle> FakeTime::schedule(std::chrono::milliseconds delay, bool repeat,
                                                std::function<void()> callback) {
    // A negative delay means due now, yet the callback still waits for the next advance(), even
    // one of zero.
    delay = std::max(delay, std::chrono::milliseconds(0));
    auto entry =
        std::make_shared<Entry>(Entry{elapsed_ + delay, delay, repeat, true, std::move(callback)});
    const auto id = nextId_++;
    timers_.emplace(id, entry);
    return std::make_unique<Handle>(*this, id, entry);
}

void FakeTime::advance(std::chrono::milliseconds step) {
    const auto target = elapsed_ + step;
    for (;;) {
        // Searched afresh each round, since a callback may add or cancel timers, including ones
        // due within this same step.
        auto next = std::min_element(timers_.begin(), timers_.end(), [](auto& a, auto& b) {
            return a.second->due < b.second->due ||
                   (a.second->due == b.second->due && a.first < b.first);
        });
        if (next == timers_.end() || next->second->due > target) {
            break;
        }
        auto entry = next->second;
        elapsed_ = entry->due;
        if (entry->repeat) {
            // Rescheduled before the callback so that it can cancel itself. The 1 ms minimum keeps
            // a zero interval from looping here forever.
            entry->due += std::max(entry->interval, std::chrono::milliseconds(1));
        } else {
            entry->active = false;
            timers_.erase(next);
        }
        auto callback = entry->callback;
        callback();
    }
    elapsed_ = target;
}

void FakeTime::setWallClock(const QDateTime& time, std::chrono::microseconds micros) {
    // Elapsed time is taken off because now() adds it back: 12:00:00 set after 5 s stores
    // 11:59:55.
    wallOrigin_ = time.addMSecs(-elapsed_.count());
    micros_ = micros;
}

std::size_t FakeTime::activeTimerCount() const {
    return timers_.size();
}

}  // namespace nembra::testing
