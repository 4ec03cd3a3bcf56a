/*
 * Takes wall time from clocks that may jump when the system time is set, and intervals from
 * steady_clock, which never runs backwards; casts drop fractions.
 */
#include "lib/core/time/clock.h"

namespace nembra {

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

std::chrono::microseconds SystemClock::sinceEpoch() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
}

std::chrono::milliseconds SystemClock::monotonic() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace nembra
