/*
 * Holds time as microseconds since the epoch and goes through QDateTime for calendar work,
 * carrying the part below a millisecond separately. Parsing and both output forms split and rejoin
 * the value around that limit.
 */
#include "lib/core/diagnostics/log_timestamp.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace nembra {
namespace {

constexpr qint64 kMicrosPerMilli = 1000;

// Rounds down where C++ division rounds towards zero. For times before 1970 this keeps the
// remainder positive: -1500 gives -2 milliseconds and 500 microseconds, not -1 and -500.
qint64 floorDiv(qint64 value, qint64 divisor) {
    qint64 quotient = value / divisor;
    if (value % divisor != 0 && value < 0) {
        --quotient;
    }
    return quotient;
}

QString isoForm(const QDateTime& wholeMillis, qint64 microsOfMilli, bool utc) {
    QString text = wholeMillis.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (microsOfMilli != 0) {
        // Padded to three digits because it extends the milliseconds: .123 and 7 microseconds read
        // ".123007".
        text += QStringLiteral("%1").arg(microsOfMilli, 3, 10, QLatin1Char('0'));
    }
    if (utc) {
        text += QLatin1Char('Z');
    }
    return text;
}

}  // namespace

LogTimestamp LogTimestamp::fromDateTime(const QDateTime& time) {
    return LogTimestamp(time.toMSecsSinceEpoch() * kMicrosPerMilli);
}

LogTimestamp LogTimestamp::fromMicrosSinceEpoch(qint64 micros) {
    return LogTimestamp(micros);
}

std::optional<LogTimestamp> LogTimestamp::parseIso(QStringView text) {
    // Qt parses the fraction only to milliseconds, so the fraction is taken apart here.
    static const QRegularExpression fractionPattern(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2})[.,](\d+)(.*)$)"));
    QString withoutFraction = text.toString();
    const auto match = fractionPattern.match(withoutFraction);
    qint64 fractionMicros = 0;
    if (match.hasMatch()) {
        withoutFraction = match.captured(1) + match.captured(3);
        // Scales the fraction to microseconds: "5" becomes 500000, and "1234567" is cut to 123456.
        const QString digits = match.captured(2).left(6).leftJustified(6, QLatin1Char('0'));
        fractionMicros = digits.toLongLong();
    }
    const QDateTime parsed = QDateTime::fromString(withoutFraction, Qt::ISODate);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    // The fraction is added to the whole second, which is also right before 1970, as it always
    // counts forward.
    return LogTimestamp(parsed.toMSecsSinceEpoch() * kMicrosPerMilli + fractionMicros);
}

QDateTime LogTimestamp::toDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(floorDiv(micros_, kMicrosPerMilli), QTimeZone::utc());
}

QString LogTimestamp::toIsoUtc() const {
    return isoForm(toDateTime(), micros_ - floorDiv(micros_, kMicrosPerMilli) * kMicrosPerMilli,
                   true);
}

QString LogTimestamp::toIsoLocal() const {
    return isoForm(toDateTime().toLocalTime(),
                   micros_ - floorDiv(micros_, kMicrosPerMilli) * kMicrosPerMilli, false);
}

}  // namespace nembra
