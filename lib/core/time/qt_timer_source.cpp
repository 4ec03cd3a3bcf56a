/*
 * Wraps a QTimer and its callback in one handle that starts running as soon as it is constructed.
 * Both factory methods build the same handle and differ only in the repeat flag. Ticks arrive
 * through the event loop of the thread that created the handle, so nothing fires while that loop
 * is blocked.
 */
#include "lib/core/time/qt_timer_source.h"

#include <QTimer>

namespace nembra {
namespace {

class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(std::chrono::milliseconds interval, bool repeat, std::function<void()> callback)
        : callback_(std::move(callback)) {
        // Qt's default coarse timers may be off by 5 percent, for example 50 ms on a 1000 ms
        // interval.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(!repeat);
        timer_.setInterval(interval);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Copy first: the callback may destroy this handle.
            auto callback = callback_;
            callback();
        });
        timer_.start();
    }

    void cancel() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    std::function<void()> callback_;
    QTimer timer_;
};

}  // namespace

std::unique_ptr<TimerHandle> QtTimerSource::singleShot(std::chrono::milliseconds delay,
                                                       std::function<void()> callback) {
    return std::make_unique<QtTimerHandle>(delay, false, std::move(callback));
}

std::unique_ptr<TimerHandle> QtTimerSource::repeating(std::chrono::milliseconds interval,
                                                      std::function<void()> callback) {
    return std::make_unique<QtTimerHandle>(interval, true, std::move(callback));
}

}  // namespace nembra
