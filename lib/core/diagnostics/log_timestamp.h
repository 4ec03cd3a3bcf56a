#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <chrono>
#include <compare>
#include <optional>

namespace nembra {

// A point in time with microsecond precision. QDateTime keeps only milliseconds, but entries
// read back from files may carry microseconds, and they must be written out again unchanged.
class LogTimestamp {
public:
    static constexpr qint64 kMicrosPerSecond = 1'000'000;
    static constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;

    LogTimestamp() = default;

    static LogTimestamp fromDateTime(const QDateTime& time);
    static LogTimestamp fromMicrosSinceEpoch(qint64 micros);
    static LogTimestamp fromSinceEpoch(std::chrono::microseconds sinceEpoch) {
        return fromMicrosSinceEpoch(sinceEpoch.count());
    }

    // Accepts an ISO 8601 date and time with an optional fraction of any length and an optional
    // zone ("Z" or an offset); a time without a zone is local time.
    static std::optional<LogTimestamp> parseIso(QStringView text);

    qint64 microsSinceEpoch() const { return micros_; }
    QDateTime toDateTime() const;  // in UTC, microseconds dropped

    LogTimestamp plusMicros(qint64 micros) const { return fromMicrosSinceEpoch(micros_ + micros); }

    // ISO 8601 extended form with three fraction digits, six when the microseconds are not zero.
    QString toIsoUtc() const;    // ends in "Z"
    QString toIsoLocal() const;  // local time, no zone designator

    auto operator<=>(const LogTimestamp&) const = default;

private:
    explicit LogTimestamp(qint64 micros) : micros_(micros) {}

    qint64 micros_ = 0;
};

}  // namespace nembra
