/*
 * Turns loosely typed JSON status records into a QueueSessionState and combines each new reading
 * with the one before. parseQueueSession picks the status, login time and away reason out of a
 * record, using the text, number and time readers above it. mergeQueueSession then decides which
 * earlier facts still hold, and queueElapsed formats the running time. The functions keep no
 * session state: the current time and the previous session are passed in by the caller.
 */
#include "lib/features/queue/domain/queue_session_reading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>

namespace nembra {

namespace {

constexpr double kYearOneOffsetSeconds = 62'167'219'200.0;
// Values below this are read as seconds, values from here upward as milliseconds.
constexpr double kMillisecondThreshold = 1'000'000'000'000.0;
constexpr double kLatestMilliseconds = 8'640'000'000'000'000.0;
constexpr qint64 kFutureToleranceMs = 300'000;

// Whole numbers print without fraction or exponent, so 42.0 gives "42", and the bound keeps the
// cast within qint64. Other numbers get 17 significant digits, enough to read back the same
// double.
QString numberText(double number) {
    if (std::trunc(number) == number && std::fabs(number) < 9.0e15) {
        return QString::number(static_cast<qint64>(number));
    }
    return QString::number(number, 'g', 17);
}

// Goes through queueText for anything but a number, so " 1700000000 " is accepted, while true
// becomes "true" and fails to parse.
std::optional<double> numberOf(const QJsonValue& value) {
    if (value.isDouble()) {
        return value.toDouble();
    }
    const std::optional<QString> text = queueText(value);
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const double number = text->trimmed().toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

// The key's value unless it is absent or null, else the fallback key's.
QJsonValue firstPresent(const QJsonObject& object, const QString& key, const QString& fallback) {
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.isNull() ? object.value(fallback) : value;
}

}  // namespace

QJsonObject queueMap(const QJsonValue& value) {
    return value.isObject() ? value.toObject() : QJsonObject();
}

std::optional<QString> queueText(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double:
            return numberText(value.toDouble());
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(
                QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        default:
            return std::nullopt;
    }
}

QString queueWord(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[\\s-]+"));
    // Trimming comes first so that outer spaces do not turn into underscores; " Logged - Out "
    // becomes "logged_out".
    return text.trimmed().toLower().replace(separators, QStringLiteral("_"));
}

QString normalizeQueueStatus(const QJsonValue& value) {
    // Absent and null values have no text and end up as the empty word, which reads as "unknown".
    const QString word = queueWord(queueText(value).value_or(QString()));
    if (word.isEmpty()) {
        return QStringLiteral("unknown");
    }
    if (word == u"available" || word == u"resume") {
        return QStringLiteral("ready");
    }
    if (word == u"busy") {
        return QStringLiteral("away");
    }
    if (word == u"logged_out" || word == u"logout" || word == u"offline") {
        return QStringLiteral("not_logged_in");
    }
    if (word == u"on_call") {
        return QStringLiteral("on_a_call");
    }
    return word;
}

std::optional<QDateTime> queueLoginTime(const QJsonValue& value, const QDateTime& now) {
    const std::optional<double> number = numberOf(value);
    // A text can parse to a value that is not finite, which must not reach the comparisons and the
    // integer cast below.
    if (!number || !std::isfinite(*number) || *number <= 0) {
        return std::nullopt;
    }
    double milliseconds = *number;
    if (milliseconds < kMillisecondThreshold) {
        double seconds = milliseconds;
        // Subtracting the offset brings large second counts to the Unix epoch: 63,867,219,200
        // becomes 1,700,000,000 seconds, then 1,700,000,000,000 ms. A value equal to the offset
        // becomes 0 and is refused below.
        if (seconds >= kYearOneOffsetSeconds) {
            seconds -= kYearOneOffsetSeconds;
        }
        milliseconds = seconds * 1000.0;
    }
    if (milliseconds <= 0 || milliseconds > kLatestMilliseconds) {
        return std::nullopt;
    }
    const qint64 wholeMs = static_cast<qint64>(std::trunc(milliseconds));
    // A positive fraction of a millisecond truncates to 0 and counts as no time.
    if (wholeMs <= 0) {
        return std::nullopt;
    }
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(wholeMs, Qt::UTC);
    // Exactly 300,000 ms ahead of now is still accepted; 300,001 ms is not.
    if (wholeMs - now.toMSecsSinceEpoch() > kFutureToleranceMs) {
        return std::nullopt;
    }
    return time;
}

QueueSessionState parseQueueSession(const QJsonValue& value, const QDateTime& now) {
    const QJsonObject record = queueMap(value);
    // A plain string is the status itself. In a record, "state" is consulted when
    // "availability_state" is absent or null; an empty text there still counts as present.
    const QJsonValue source =
        value.isString()
            ? value
            : firstPresent(record, QStringLiteral("availability_state"), QStringLiteral("state"));
    QueueSessionState session{.status = normalizeQueueStatus(source)};
    // Inactive sessions carry no login time or reason, even if the record has them.
    if (session.isActive()) {
        // The time inside "stats" wins over one at the top level. A missing "stats" reads as an
        // empty object and leads to the fallback.
        QJsonValue loginTime = queueMap(record.value(u"stats")).value(u"login_time");
        if (loginTime.isUndefined() || loginTime.isNull()) {
            loginTime = record.value(u"login_time");
        }
        session.startedAt = queueLoginTime(loginTime, now);
        session.awayReason = queueText(
            firstPresent(record, QStringLiteral("reason"), QStringLiteral("away_reason")));
    }
    // Other active words, such as "on_a_call", say nothing about the chosen availability, so it
    // stays empty for mergeQueueSession to fill.
    if (session.status == u"ready" || session.status == u"away") {
        session.availability = session.status;
    }
    return session;
}

QueueSessionState mergeQueueSession(const QueueSessionState& previous,
                                    const QueueSessionState& next, bool newSession) {
    if (!next.isActive()) {
        return {.status = next.status};
    }
    // Two differing login times mean a new session, but a missing one proves nothing. With a start
    // of 09:00 shown, a reading without a time keeps 09:00, while one saying 10:00 drops the old
    // availability and reason.
    const bool afresh =
        newSession ||
        (previous.startedAt && next.startedAt && *previous.startedAt != *next.startedAt) ||
        !previous.isActive();
    const auto kept = [afresh](const std::optional<QString>& value) {
        return afresh ? std::nullopt : value;
    };
    QueueSessionState merged{.status = next.status};
    merged.startedAt =
        next.startedAt ? next.startedAt : (afresh ? std::nullopt : previous.startedAt);
    // During a call the earlier choice wins: "ready" followed by "on_a_call" keeps availability
    // "ready".
    if (next.status == u"on_a_call") {
        merged.availability = kept(previous.availability);
        if (!merged.availability) {
            merged.availability = next.availability;
        }
    } else {
        merged.availability = next.availability ? next.availability : kept(previous.availability);
    }
    // A ready agent has no away reason, so neither the new nor the old one is carried over.
    if (next.status != u"ready") {
        merged.awayReason = next.awayReason ? next.awayReason : kept(previous.awayReason);
    }
    return merged;
}

QString queueElapsed(const std::optional<QDateTime>& startedAt, const QDateTime& now) {
    if (!startedAt) {
        return QStringLiteral("--:--:--");
    }
    // An accepted login time may lie slightly ahead of now, so negative spans show as zero. 3,725
    // seconds gives "01:02:05", and 100 hours gives "100:00:00".
    const qint64 seconds = std::max<qint64>(0, startedAt->secsTo(now));
    const auto twoDigits = [](qint64 value) {
        return QString::number(value).rightJustified(2, QLatin1Char('0'));
    };
    return twoDigits(seconds / 3600) + u':' + twoDigits((seconds / 60) % 60) + u':' +
           twoDigits(seconds % 60);
}

}  // namespace nembra
