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

    // Wall-clock time in microseconds since the Unix epoch: the precision of log entries and
    // journal events, finer than QDateTime keeps.
    virtual std::chrono::microseconds sinceEpoch() const = 0;

    // Monotonic time since an arbitrary origin; use it for intervals and time-outs.
    virtual std::chrono::milliseconds monotonic() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    std::chrono::microseconds sinceEpoch() const override;
    std::chrono::milliseconds monotonic() const override;
};

}  // namespace nembra
