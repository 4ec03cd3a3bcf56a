#pragma once

#include <QObject>
#include <QTimer>
#include <map>
#include <memory>

#include "ortane/platform/event_loop.h"

namespace nembra {

// The SIP stack's loop on the Qt event loop of the thread that creates it. This is the platform
// end of the stack's time, like QtTimerSource for the app: it owns QTimers and reads the system
// clocks itself.
class QtEventLoop final : public ortane::EventLoop {
public:
    QtEventLoop();
    ~QtEventLoop() override;

    QtEventLoop(const QtEventLoop&) = delete;
    QtEventLoop& operator=(const QtEventLoop&) = delete;

    // Safe from any thread: the task runs on this loop's thread.
    void post(std::function<void()> task) override;
    ortane::TimerId startTimer(std::chrono::milliseconds delay, bool repeating,
                               std::function<void()> callback) override;
    void cancelTimer(ortane::TimerId id) override;
    std::chrono::milliseconds monotonicNow() const override;
    std::int64_t wallClockMs() const override;

private:
    void release(std::map<ortane::TimerId, std::unique_ptr<QTimer>>::iterator timer);

    // Receives the posted tasks; when it goes, tasks still queued are dropped with it.
    std::unique_ptr<QObject> context_;
    std::map<ortane::TimerId, std::unique_ptr<QTimer>> timers_;
    ortane::TimerId nextTimer_ = 1;
};

}  // namespace nembra
