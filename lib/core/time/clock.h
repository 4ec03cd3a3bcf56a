#pragma once

#include <QDateTime>
#include <chrono>

namespace nembra {

// The one place the app reads time from. Production code takes a Clock& and never calls
// QDateTime::currentDateTime() itself, so tests can move time at will.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time, in UTC.
    virtual QDateTime now() const = 0;

    // Monotonic time since an arbitrary origin; use it for intervals and time-outs.
    virtual std::chrono::milliseconds monotonic() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    std::chrono::milliseconds monotonic() const override;
};

}  // namespace nembra
