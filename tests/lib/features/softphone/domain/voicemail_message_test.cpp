/*
 * The tests build voicemail messages from a few fields and check the texts derived from them: the
 * duration, the unread state and the date label. The date depends on the current time and the
 * zone, and both are passed in, so the results do not change with the day or the machine. Most
 * date cases run in UTC with a fixed now, while the daylight saving cases bring their own times in
 * Berlin.
 */
#include "lib/features/softphone/domain/voicemail_message.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

// Leaves the other fields at their defaults, and passes an absent timestamp through as absent.
VoicemailMessage messageLeftAt(std::optional<qint64> timestamp) {
    return VoicemailMessage({.id = u"m1"_qs, .timestamp = timestamp});
}

qint64 secondsAt(const QDate& date, const QTime& time, const QTimeZone& zone) {
    return QDateTime(date, time, zone).toSecsSinceEpoch();
}

TEST(VoicemailMessageTest, DurationIsMinutesAndTwoDigitSeconds) {
    // Part seconds are cut off, not rounded: 59'999 ms gives 0:59. Minutes do not roll over into
    // hours, and a negative length shows as zero.
    const struct {
        std::optional<qint64> durationMs;
        QString text;
    } cases[] = {
        {std::nullopt, u"0:00"_qs}, {999, u"0:00"_qs},        {59'999, u"0:59"_qs},
        {65'400, u"1:05"_qs},       {3'600'000, u"60:00"_qs}, {-5'000, u"0:00"_qs},
    };
    for (const auto& c : cases) {
        const VoicemailMessage message({.id = u"m1"_qs, .durationMs = c.durationMs});
        EXPECT_EQ(message.duration(), c.text) << c.durationMs.value_or(-1);
    }
}

TEST(VoicemailMessageTest, UnreadMeansTheNewOrUnreadFolder) {
    const struct {
        QString folder;
        bool unread;
    } cases[] = {{u"new"_qs, true},
                 {u"unread"_qs, true},
                 {u"saved"_qs, false},
                 {u"deleted"_qs, false},
                 {u"NEW"_qs, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(VoicemailMessage({.folder = c.folder}).isUnread(), c.unread)
            << c.folder.toStdString();
    }
    // A message that names no folder counts as unread.
    EXPECT_TRUE(VoicemailMessage({.id = u"m1"_qs}).isUnread());
}

class VoicemailDateTest : public ::testing::Test {
protected:
    const QTimeZone utc = QTimeZone::utc();
    const QDateTime now = QDateTime(QDate(2026, 6, 10), QTime(15, 0), utc);
};

TEST_F(VoicemailDateTest, ShowsTodayWithATwelveHourClockYesterdayOrTheDay) {
    // The cases sit on the edges: 0:05 must read 12:05 and noon must be PM. Yesterday covers the
    // whole previous day, from 0:00 to 23:59, and later days get a plain date, not Today.
    const struct {
        QDate date;
        QTime time;
        QString text;
    } cases[] = {
        {QDate(2026, 6, 10), QTime(0, 5), u"Today \u00B7 12:05 AM"_qs},
        {QDate(2026, 6, 10), QTime(11, 59), u"Today \u00B7 11:59 AM"_qs},
        {QDate(2026, 6, 10), QTime(12, 0), u"Today \u00B7 12:00 PM"_qs},
        {QDate(2026, 6, 10), QTime(13, 7), u"Today \u00B7 1:07 PM"_qs},
        {QDate(2026, 6, 9), QTime(0, 0), u"Yesterday"_qs},
        {QDate(2026, 6, 9), QTime(23, 59), u"Yesterday"_qs},
        {QDate(2026, 6, 8), QTime(23, 59), u"Jun 8"_qs},
        {QDate(2026, 3, 5), QTime(9, 0), u"Mar 5"_qs},
        {QDate(2024, 3, 5), QTime(9, 0), u"Mar 5"_qs},
        {QDate(2026, 12, 25), QTime(9, 0), u"Dec 25"_qs},  // in the future
        {QDate(2026, 6, 11), QTime(0, 1), u"Jun 11"_qs},
    };
    for (const auto& c : cases) {
        const VoicemailMessage message = messageLeftAt(secondsAt(c.date, c.time, utc));
        EXPECT_EQ(message.date(now, utc), c.text) << c.date.toString().toStdString();
    }
}

TEST_F(VoicemailDateTest, ReadsLargeCountsFromTheStartOfTheGregorianCalendar) {
    // Above 62'167'219'200, the seconds from year 0 to 1970, a count is taken to start at year 0
    // and that offset is subtracted. For example, 63'870'000'000 leaves 1'702'780'800, which is 17
    // December 2023. The limit itself is still read as Unix seconds.
    const struct {
        qint64 timestamp;
        QString text;
    } cases[] = {
        {62'167'219'200, u"Jan 2"_qs},   // still Unix seconds: 3940-01-02
        {62'167'219'201, u"Jan 1"_qs},   // 1970-01-01 00:00:01
        {63'870'000'000, u"Dec 17"_qs},  // 2023-12-17
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageLeftAt(c.timestamp).date(now, utc), c.text) << c.timestamp;
    }
}

TEST_F(VoicemailDateTest, IsEmptyWithoutATimestampOrBeyondTheDateRange) {
    EXPECT_EQ(messageLeftAt(std::nullopt).date(now, utc), u""_qs);
    // The extreme values lie outside what a date can hold, so they must give an empty text as a
    // missing timestamp does.
    EXPECT_EQ(messageLeftAt(std::numeric_limits<qint64>::max()).date(now, utc), u""_qs);
    EXPECT_EQ(messageLeftAt(std::numeric_limits<qint64>::min()).date(now, utc), u""_qs);
}

TEST_F(VoicemailDateTest, CountsCalendarDaysAcrossDaylightSavingChanges) {
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const auto at = [&](int month, int day, int hour, int minute) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute), berlin);
    };
    // Dividing elapsed time by 24 hours would fail here. From 28 March 23:50 to 30 March 0:30 only
    // 23 h 40 min pass, yet two calendar days lie between them.
    const struct {
        QDateTime left;
        QDateTime now;
        QString text;
    } cases[] = {
        // 29 March has 23 hours: its midnight is less than 24 hours before the next one.
        {at(3, 29, 0, 10), at(3, 30, 0, 30), u"Yesterday"_qs},
        {at(3, 29, 3, 30), at(3, 29, 4, 0), u"Today \u00B7 3:30 AM"_qs},
        {at(3, 28, 23, 50), at(3, 30, 0, 30), u"Mar 28"_qs},
        // 25 October has 25 hours.
        {at(10, 25, 23, 30), at(10, 26, 0, 10), u"Yesterday"_qs},
        {at(10, 24, 23, 30), at(10, 26, 0, 10), u"Oct 24"_qs},
        {at(10, 25, 2, 30), at(10, 25, 23, 59), u"Today \u00B7 2:30 AM"_qs},
    };
    for (const auto& c : cases) {
        const VoicemailMessage message = messageLeftAt(c.left.toSecsSinceEpoch());
        // The current time is given in UTC, so it has to be converted to the zone before days are
        // compared: 30 March 0:30 in Berlin is still 29 March in UTC.
        EXPECT_EQ(message.date(c.now.toUTC(), berlin), c.text)
            << c.left.toString(Qt::ISODate).toStdString();
    }
}

}  // namespace
}  // namespace nembra
