/*
 * Maps timer ids to owned QTimers, and runs timer callbacks and posted tasks through one context
 * object, which ties both to this loop's thread and lifetime. A timer leaves the map when it is
 * cancelled or, if single-shot, just before its callback runs. The timer methods touch the map
 * without a lock, so they belong on the thread that created the loop.
 */
#include "lib/core/sip/qt_event_loop.h"

#include <QMetaObject>

namespace nembra {

QtEventLoop::QtEventLoop() : context_(std::make_unique<QObject>()) {}

QtEventLoop::~QtEventLoop() {
    for (auto& [id, timer] : timers_) {
        timer->stop();
    }
}

void QtEventLoop::post(std::function<void()> task) {
    QMetaObject::invokeMethod(
        context_.get(), [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

ortane::TimerId QtEventLoop::startTimer(std::chrono::milliseconds delay, bool repeating,
                                        std::function<void()> callback) {
    // Ids count up from 1, which leaves 0 free for callers to mean that no timer is set.
    const ortane::TimerId id = nextTimer_++;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(!repeating);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, context_.get(),
                     [this, id, repeating, callback = std::move(callback)] {
                         if (!repeating) {
                             // Finished before the callback runs, so it may start new timers
                             // or cancel this id without harm.
                             if (auto found = timers_.find(id); found != timers_.end()) {
                                 release(found);
                             }
                         }
                         // The timer object outlives release() through deleteLater, so this lambda
                         // and its captures still exist here.
                         callback();
                     });
    timer->start(delay);
    timers_.emplace(id, std::move(timer));
    return id;
}

// The id of a single-shot timer that has fired is no longer in the map, so cancelling it does
// nothing.
void QtEventLoop::cancelTimer(ortane::TimerId id) {
    if (auto found = timers_.find(id); found != timers_.end()) {
        release(found);
    }
}

void QtEventLoop::release(std::map<ortane::TimerId, std::unique_ptr<QTimer>>::iterator timer) {
    timer->second->stop();
    // Deleted later: this may run inside that timer's own timeout signal.
    timer->second.release()->deleteLater();
    timers_.erase(timer);
}

std::chrono::milliseconds QtEventLoop::monotonicNow() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::int64_t QtEventLoop::wallClockMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace nembra
