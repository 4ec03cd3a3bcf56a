#pragma once

#include <map>
#include <memory>

#include "lib/core/async/lifetime.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"

namespace nembra::testing {

// A clock and timer source whose time moves only when a test calls advance(). Due timers fire in
// order of their due time (then of their creation), each seeing now() at its own due time.
class FakeTime final : public Clock, public TimerSource {
public:
    explicit FakeTime(QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC));
    ~FakeTime() override;

    QDateTime now() const override;
    std::chrono::microseconds sinceEpoch() const override;
    std::chrono::milliseconds monotonic() const override;

    std::unique_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay,
                                            std::function<void()> callback) override;
    std::unique_ptr<TimerHandle> repeating(std::chrono::milliseconds interval,
                                           std::function<void()> callback) override;

    // Moves time forward, firing every timer that falls due on the way.
    void advance(std::chrono::milliseconds step);

    // Sets the wall clock without moving the monotonic clock or firing timers; `micros` (below
    // a millisecond) is what sinceEpoch() reads beyond the QDateTime's milliseconds.
    void setWallClock(const QDateTime& time,
                      std::chrono::microseconds micros = std::chrono::microseconds(0));

    std::size_t activeTimerCount() const;

private:
    struct Entry;
    class Handle;

    std::unique_ptr<TimerHandle> schedule(std::chrono::milliseconds delay, bool repeat,
                                          std::function<void()> callback);

    QDateTime wallOrigin_;
    std::chrono::microseconds micros_{0};
    std::chrono::milliseconds elapsed_{0};
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::shared_ptr<Entry>> timers_;
    // Last: timer handles that outlive the fake stop touching it.
    Lifetime lifetime_;
};

}  // namespace nembra::testing
