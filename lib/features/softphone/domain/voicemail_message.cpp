/*
 * Turns a voicemail's raw folder, length and timestamp into what a list row shows. The raw values
 * stay as received and are interpreted at each call. A timestamp is first brought to local time by
 * leftAt(), then worded by its distance in days from the given moment.
 */
#include "lib/features/softphone/domain/voicemail_message.h"

#include <QStringView>
#include <array>
#include <limits>
#include <utility>

namespace nembra {
namespace {

// Seconds between the start of the Gregorian calendar count the service may use and the Unix
// epoch. Counts up to this value are already Unix seconds.
constexpr qint64 kGregorianToUnixSeconds = 62'167'219'200;

constexpr std::array<QStringView, 12> kMonthAbbreviations{
    u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec",
};

// Gives no value for a time that cannot be represented, which date() turns into an empty text.
std::optional<QDateTime> leftAt(qint64 timestamp, const QTimeZone& zone) {
    // For example, 63,900,000,000 becomes 1,732,780,800, while 1,732,780,800 is kept as it is.
    const qint64 unixSeconds =
        timestamp > kGregorianToUnixSeconds ? timestamp - kGregorianToUnixSeconds : timestamp;
    // QDateTime counts in milliseconds, so a larger number of seconds would overflow when
    // multiplied by 1000.
    constexpr qint64 kLimit = std::numeric_limits<qint64>::max() / 1000;
    if (unixSeconds > kLimit || unixSeconds < -kLimit) {
        return std::nullopt;
    }
    QDateTime local = QDateTime::fromSecsSinceEpoch(unixSeconds, zone);
    if (!local.isValid()) {
        return std::nullopt;
    }
    return local;
}

QString twelveHourTime(const QTime& time) {
    const int hour = time.hour();
    // Hours 0 and 12 both show as 12, so 00:05 is "12:05 AM" and 13:07 is "1:07 PM".
    const int hourOnDial = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hourOnDial)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

}  // namespace

VoicemailMessage::VoicemailMessage(Fields fields) : fields_(std::move(fields)) {}

bool VoicemailMessage::isUnread() const {
    return fields_.folder == u"new" || fields_.folder == u"unread";
}

QString VoicemailMessage::duration() const {
    // A missing or negative length counts as zero and part seconds are dropped: 65,900 ms gives
    // "1:05". Minutes are not carried into hours, so an hour shows as "60:00".
    const qint64 seconds = std::max<qint64>(fields_.durationMs.value_or(0), 0) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString VoicemailMessage::date(const QDateTime& now, const QTimeZone& zone) const {
    if (!fields_.timestamp) {
        return {};
    }
    const std::optional<QDateTime> left = leftAt(*fields_.timestamp, zone);
    if (!left) {
        return {};
    }
    // Calendar days rather than 24-hour spans, so a 23- or 25-hour day of a daylight-saving
    // change still counts as one.
    const qint64 daysAgo = left->date().daysTo(now.toTimeZone(zone).date());
    if (daysAgo == 0) {
        return QStringLiteral("Today \u00B7 ") + twelveHourTime(left->time());
    }
    if (daysAgo == 1) {
        return QStringLiteral("Yesterday");
    }
    // Also reached when the message is dated after now, since daysAgo is then negative. Months
    // count from 1 and the table from 0.
    const QString month = kMonthAbbreviations.at(left->date().month() - 1).toString();
    return QStringLiteral("%1 %2").arg(month).arg(left->date().day());
}

QString VoicemailMessage::date(const QDateTime& now) const {
    return date(now, QTimeZone::systemTimeZone());
}

}  // namespace nembra
