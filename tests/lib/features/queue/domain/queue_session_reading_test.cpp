/*
 * Checks the pure functions that turn loosely typed queue data into a session state: normalising
 * status words, reading login times, parsing whole records, merging a new reading into the one
 * shown, and formatting the elapsed time. Parsing yields a state in which absent facts stay empty,
 * and merging then decides whether those gaps are filled from the previous state. The current time
 * is passed in, so results do not depend on the machine's clock.
 */
#include "lib/features/queue/domain/queue_session_reading.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "support/qt_test_application.h"

namespace nembra {
namespace {

const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);

// Returns the parsed object; malformed text or a top-level value of another type would become an
// empty object, so tests for those build the QJsonValue directly.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

TEST(QueueSessionReadingTest, StatusWordsAreNormalised) {
    // Words are trimmed and lower-cased, and a run of spaces and hyphens acts as one underscore:
    // "on  -  a call" becomes on_a_call. Aliases follow, such as busy to away. A word without an
    // alias is kept, so "Paused" gives paused and the number 7 gives "7", while missing or blank
    // values give unknown.
    const struct {
        QJsonValue value;
        const char* status;
    } cases[] = {
        {QJsonValue(QJsonValue::Undefined), "unknown"},
        {QJsonValue(QJsonValue::Null), "unknown"},
        {QJsonValue(""), "unknown"},
        {QJsonValue("   "), "unknown"},
        {QJsonValue("  On-Call "), "on_a_call"},
        {QJsonValue("Logged Out"), "not_logged_in"},
        {QJsonValue("logout"), "not_logged_in"},
        {QJsonValue("OFFLINE"), "not_logged_in"},
        {QJsonValue("available"), "ready"},
        {QJsonValue("Resume"), "ready"},
        {QJsonValue("busy"), "away"},
        {QJsonValue("on  -  a call"), "on_a_call"},
        {QJsonValue("Paused"), "paused"},
        {QJsonValue(7), "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(normalizeQueueStatus(c.value), QString::fromUtf8(c.status));
    }
    // A status that is neither ready nor away still counts as an active session.
    EXPECT_TRUE(QueueSessionState{.status = "paused"}.isActive());
}

TEST(QueueSessionReadingTest, LoginTimesAreSecondsMillisecondsOrSecondsSinceYearOne) {
    const QDateTime november2023 = utc(2023, 11, 14, 22, 13, 20);
    // The unit is told from the size of the number. 1,700,000,000 is read as seconds and
    // 1,700,000,000,000 as milliseconds, both giving the same moment. 63,900,000,000 is read from
    // the earlier origin: less 62,167,219,200 it leaves 1,732,780,800, which is 2024-11-28 08:00
    // UTC. A start slightly ahead of now is accepted, to allow for clocks that differ; four
    // minutes pass and ten do not.
    const struct {
        const char* label;
        QJsonValue value;
        std::optional<QDateTime> time;
    } cases[] = {
        {"seconds as text", QJsonValue("1700000000"), november2023},
        {"milliseconds", QJsonValue(1'700'000'000'000.0), november2023},
        {"decimal seconds", QJsonValue(1'700'000'000.5), november2023.addMSecs(500)},
        {"seconds since year 1", QJsonValue(63'900'000'000.0), utc(2024, 11, 28, 8, 0)},
        {"text that is no number", QJsonValue("soon"), std::nullopt},
        {"zero", QJsonValue(0), std::nullopt},
        {"negative", QJsonValue(-5), std::nullopt},
        {"null", QJsonValue(QJsonValue::Null), std::nullopt},
        {"beyond the last time", QJsonValue(9e15), std::nullopt},
        {"four minutes ahead", QJsonValue(kNow.addSecs(240).toSecsSinceEpoch()), kNow.addSecs(240)},
        {"ten minutes ahead", QJsonValue(kNow.addSecs(600).toSecsSinceEpoch()), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(queueLoginTime(c.value, kNow), c.time);
    }
}

TEST(QueueSessionReadingTest, StatusRecordsAreRead) {
    // Here login_time sits inside stats and the reason under "reason". The reason is kept although
    // the status is ready; clearing it is left to the merge.
    const QueueSessionState ready = parseQueueSession(
        json(R"({"availability_state":"available","stats":{"login_time":63900000000},
                 "reason":"lunch"})"),
        kNow);
    EXPECT_EQ(ready, (QueueSessionState{.status = "ready",
                                        .startedAt = utc(2024, 11, 28, 8, 0),
                                        .availability = "ready",
                                        .awayReason = "lunch"}));

    // A null availability_state counts as absent, so state is used instead. The start is found at
    // the top level this time, and the reason under its other key.
    const QueueSessionState fallback =
        parseQueueSession(json(R"({"availability_state":null,"state":"busy","login_time":1700000000,
                 "away_reason":"meeting"})"),
                          kNow);
    EXPECT_EQ(fallback.status, u"away");
    EXPECT_EQ(fallback.availability, std::optional<QString>("away"));
    EXPECT_EQ(fallback.awayReason, std::optional<QString>("meeting"));
    EXPECT_EQ(fallback.startedAt, utc(2023, 11, 14, 22, 13, 20));

    // A logged-out record keeps neither its time nor its reason, so it equals the plain logged-out
    // state.
    EXPECT_EQ(parseQueueSession(
                  json(R"({"state":"logged_out","login_time":1700000000,"reason":"x"})"), kNow),
              QueueSessionState::loggedOut());
    // A call does not tell whether the agent is ready or away, so availability stays empty and the
    // merge can keep the earlier one.
    const QueueSessionState onCall =
        parseQueueSession(json(R"({"availability_state":"on_call"})"), kNow);
    EXPECT_EQ(onCall.status, u"on_a_call");
    EXPECT_EQ(onCall.availability, std::nullopt);
    // A bare string is accepted as the status itself, whereas an array holds nothing usable and
    // gives unknown.
    EXPECT_EQ(parseQueueSession(QJsonValue("Ready"), kNow).availability,
              std::optional<QString>("ready"));
    EXPECT_EQ(parseQueueSession(QJsonValue(QJsonArray{1}), kNow), QueueSessionState::unknown());
}

TEST(QueueSessionReadingTest, MergingKeepsWhatTheReadingLacksWithinOneSession) {
    const QDateTime start = utc(2026, 3, 2, 8, 0);
    const QueueSessionState shownReady{
        .status = "ready", .startedAt = start, .availability = "ready"};
    const QueueSessionState shownAway{
        .status = "away", .startedAt = start, .availability = "away", .awayReason = "lunch"};
    // Has a status and nothing else, the typical reading whose gaps the merge must fill.
    const QueueSessionState onCall{.status = "on_a_call"};

    // Gaps are filled only when both readings belong to one session. A newSession flag, a
    // logged-out previous state or a different start, here 60 s later, each prevent it. Within one
    // session the start and availability carry over, but the away reason survives only where it
    // still fits: away without a reason keeps "lunch", ready drops it.
    const struct {
        const char* label;
        QueueSessionState previous;
        QueueSessionState next;
        bool newSession;
        QueueSessionState merged;
    } cases[] = {
        {"a call keeps start and availability",
         shownReady,
         onCall,
         false,
         {.status = "on_a_call", .startedAt = start, .availability = "ready"}},
        {"a new session keeps nothing", shownReady, onCall, true, {.status = "on_a_call"}},
        {"another start drops the shown facts",
         shownAway,
         {.status = "on_a_call", .startedAt = start.addSecs(60)},
         false,
         {.status = "on_a_call", .startedAt = start.addSecs(60)}},
        {"ready clears the reason",
         shownAway,
         {.status = "ready", .availability = "ready"},
         false,
         {.status = "ready", .startedAt = start, .availability = "ready"}},
        {"away without reason keeps it",
         shownAway,
         {.status = "away", .availability = "away"},
         false,
         {.status = "away", .startedAt = start, .availability = "away", .awayReason = "lunch"}},
        {"logged out keeps only the status", shownAway, QueueSessionState::loggedOut(), false,
         QueueSessionState::loggedOut()},
        {"after a logged-out session it starts afresh",
         QueueSessionState::loggedOut(),
         {.status = "away", .availability = "away"},
         false,
         {.status = "away", .availability = "away"}},
        {"a call with its own availability after none",
         {.status = "paused", .startedAt = start},
         {.status = "on_a_call", .availability = "away"},
         false,
         {.status = "on_a_call", .startedAt = start, .availability = "away"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(mergeQueueSession(c.previous, c.next, c.newSession), c.merged);
    }
}

TEST(QueueSessionReadingTest, TheSessionClockCountsWholeSecondsWithoutWrapping) {
    // 3723 s is 1 h, 2 min and 3 s. Hours run past 24 and may take three digits, so 100 hours do
    // not turn into days. Part seconds are cut off, not rounded: 59,999 ms shows 59 s. A start in
    // the future shows zero instead of a negative time, and a missing start shows dashes.
    const struct {
        std::optional<QDateTime> start;
        const char* text;
    } cases[] = {
        {kNow.addSecs(-3723), "01:02:03"},    {kNow.addSecs(-100 * 3600), "100:00:00"},
        {kNow.addMSecs(-59'999), "00:00:59"}, {kNow.addSecs(30), "00:00:00"},
        {std::nullopt, "--:--:--"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(queueElapsed(c.start, kNow), QString::fromUtf8(c.text));
    }
}

}  // namespace
}  // namespace nembra
