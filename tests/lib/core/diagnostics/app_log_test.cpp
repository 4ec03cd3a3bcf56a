/*
 * Checks a memory-only AppLog: which lines it admits, how it redacts and cuts their texts, when
 * they leave the bounded tails, how repeated probe failures are folded, and what reports,
 * listeners and change signals show. The fixture gives each test a fresh log over one fake time
 * object, so a test moves time by hand and then reads the outcome through entries(), report() or
 * the counters. Log and redactor share one salt, so expected correlations can be computed in the
 * test. Turning capture on writes a line of its own, so counts taken afterwards have to allow for
 * it.
 */
#include "lib/core/diagnostics/app_log.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <stdexcept>

#include "lib/core/diagnostics/log_redactor.h"
#include "support/fake_time.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;

// A memory-only log (no folder) over fake time.
class AppLogTest : public ::testing::Test {
protected:
    // Members are built from top to bottom and the log's initialiser uses time and redactor, so
    // both must stay declared above it. One object fills both time parameters, so advance() moves
    // timestamps and timers together.
    testing::FakeTime time;
    LogRedactor redactor{AppLog::newSessionId()};
    AppLog log{time, time, redactor, QString()};

    // Takes a new snapshot at each call, in the order of entries(), so call it again after a write
    // or after moving time.
    QStringList messages() {
        QStringList result;
        for (const auto& entry : log.entries()) {
            result << entry.message();
        }
        return result;
    }
};

TEST_F(AppLogTest, SessionIdIsTheRedactorSaltOfSixteenLowerHexDigits) {
    // The log takes its session id from the redactor it is given; it does not make a second one.
    EXPECT_EQ(log.session(), redactor.salt());
    EXPECT_TRUE(QRegularExpression("^[a-f0-9]{16}$").match(log.session()).hasMatch());
    EXPECT_NE(AppLog::newSessionId(), AppLog::newSessionId());
}

// One row of the table below: a capture setting, the severity of the probe line, and whether that
// line should be kept.
struct CaptureCase {
    std::optional<LogSeverity> captureLevel;  // none: capture off
    LogSeverity written;
    bool stored;
};

// Adds the row to the fixture, so each row runs against its own new log and earlier rows cannot
// affect the counts.
class AppLogCaptureTest : public AppLogTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(AppLogCaptureTest, StoresWhatTheCaptureLevelAdmits) {
    const auto& param = GetParam();
    if (param.captureLevel) {
        log.setCapture({.enabled = true, .level = *param.captureLevel});
    }
    // Counted after setCapture(), because switching capture on stores its own line, which would
    // otherwise be taken for the probe line.
    const auto before = log.entries().size();
    log.write(param.written, LogSource::sip, "probe line");
    EXPECT_EQ(log.entries().size() - before, param.stored ? 1 : 0);

    // A dropped line uses no sequence number.
    log.write(LogSeverity::error, LogSource::app, "marker");
    const auto all = log.entries();
    // Sequences start at 1 and have no gaps. With capture off and an info probe line, the marker
    // is the sole entry and must have sequence 1; had the dropped line used a number, it would be
    // 2.
    EXPECT_EQ(all.last().sequence(), all.size());
}

// With capture off, the threshold is warning. A capture level can lower it but not raise it: in
// the last row the level is error and a warning is still stored.
INSTANTIATE_TEST_SUITE_P(
    Levels, AppLogCaptureTest,
    ::testing::Values(CaptureCase{std::nullopt, LogSeverity::trace, false},
                      CaptureCase{std::nullopt, LogSeverity::debug, false},
                      CaptureCase{std::nullopt, LogSeverity::info, false},
                      CaptureCase{std::nullopt, LogSeverity::warning, true},
                      CaptureCase{std::nullopt, LogSeverity::error, true},
                      CaptureCase{LogSeverity::trace, LogSeverity::trace, true},
                      CaptureCase{LogSeverity::debug, LogSeverity::trace, false},
                      CaptureCase{LogSeverity::debug, LogSeverity::debug, true},
                      CaptureCase{LogSeverity::info, LogSeverity::info, true},
                      CaptureCase{LogSeverity::info, LogSeverity::debug, false},
                      CaptureCase{LogSeverity::warning, LogSeverity::info, false},
                      CaptureCase{LogSeverity::error, LogSeverity::warning, true}));

TEST_F(AppLogTest, EssentialDetailLineIsStoredAndRetained) {
    // Capture is off, so a plain debug line would be dropped. The essential flag both admits the
    // line and retains it, without the retain flag being set.
    log.write(LogSeverity::debug, LogSource::app, "startup", {.essential = true});
    log.write(LogSeverity::warning, LogSource::app, "kept but not retained");
    log.write(LogSeverity::warning, LogSource::app, "retained", {.retain = true});

    const auto report = log.report();
    const auto entries = report["entries"].toArray();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[0].toObject()["retained"].toBool());
    // For a line that is not retained the key is left out, not written as false, so readers must
    // treat a missing key as false.
    EXPECT_FALSE(entries[1].toObject().contains("retained"));
    EXPECT_TRUE(entries[2].toObject()["retained"].toBool());
}

TEST_F(AppLogTest, ErrorsAreJoinedToTheMessageAndTextsAreRedacted) {
    redactor.registerSecrets({"hunter2secret"});
    // Stack and operation are made longer than their limits on purpose: the operation has 10 + 200
    // = 210 characters.
    log.write(LogSeverity::warning, LogSource::auth, "Sign-in failed",
              {.error = std::runtime_error("bad hunter2secret"),
               .stackTrace = QString(9000, 'x'),
               .operation = "kazoo_api." + QString(200, 'o'),
               .correlationId = "call-id-1@host"});
    log.error(LogSource::network, "kazoo_api._request", QStringLiteral("timeout"));

    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2);
    const auto& first = entries[0];
    EXPECT_EQ(first.message(), "Sign-in failed: bad [redacted]");
    // A text that was cut has limit + 1 characters, so code that sizes storage by these constants
    // must allow for one more.
    EXPECT_EQ(first.stack()->size(), AppLog::kStackLimit + 1);
    EXPECT_EQ(first.operation()->size(), AppLog::kOperationLimit + 1);
    // The correlation id is stored in the redactor's form, so two lines can be matched without
    // keeping the raw id.
    EXPECT_EQ(*first.correlation(), redactor.correlation("call-id-1@host"));

    const auto& second = entries[1];
    EXPECT_EQ(second.level(), LogSeverity::error);
    // error() takes no message of its own: it puts a fixed prefix before the error text. The
    // operation is short here and stays whole.
    EXPECT_EQ(second.message(), "Operation failed: timeout");
    EXPECT_EQ(*second.operation(), "kazoo_api._request");
    EXPECT_FALSE(second.stack().has_value());
}

TEST_F(AppLogTest, TailsKeepTheirLimitsAndEntriesListsEachOnce) {
    log.write(LogSeverity::error, LogSource::app, "retained error", {.retain = true});
    EXPECT_EQ(log.entries().size(), 1);  // in all three tails, listed once

    for (int i = 0; i < AppLog::kTimelineEntryLimit; ++i) {
        log.write(LogSeverity::warning, LogSource::app, QString("warning %1").arg(i));
    }
    // One retained error and 2000 warnings make 2001 lines for 2000 places, so exactly one line is
    // evicted.
    EXPECT_EQ(log.timelineEvictions(), 1);
    const auto entries = log.entries();
    // The timeline holds the newest 2000; the first entry survives in the event tail.
    EXPECT_EQ(entries.size(), AppLog::kTimelineEntryLimit + 1);
    EXPECT_EQ(entries.first().message(), "retained error");
    EXPECT_EQ(entries[1].message(), "warning 0");
    EXPECT_EQ(entries.last().message(), "warning 1999");
}

TEST_F(AppLogTest, TimelineByteLimitEvicts) {
    // Info lines of about 4 KB reach the 2 MB byte limit before the 2000 entry limit.
    log.setCapture({.enabled = true, .level = LogSeverity::info});
    // 600 lines of 4000 characters are at least 2,400,000 bytes, above the limit of 2,097,152,
    // while 600 entries stay far below the entry limit. Evictions can therefore come from the byte
    // limit alone.
    const QString big(4000, 'z');
    for (int i = 0; i < 600; ++i) {
        log.write(LogSeverity::info, LogSource::app, big);
    }
    EXPECT_GT(log.timelineEvictions(), 0);
    qint64 bytes = 0;
    for (const auto& entry : log.entries()) {
        bytes += entry.byteLength();
    }
    EXPECT_LE(bytes, AppLog::kTimelineByteLimit + 1024);  // plus the retained capture line
}

TEST_F(AppLogTest, EntriesOlderThanSevenDaysExpire) {
    log.write(LogSeverity::error, LogSource::app, "old", {.retain = true});
    time.advance(std::chrono::hours(24 * 7));
    log.write(LogSeverity::error, LogSource::app, "new");
    EXPECT_EQ(messages(), QStringList({"old", "new"}));  // exactly 7 days is not yet expired

    // One millisecond past the limit is enough. Nothing is written after this step, so expiry must
    // not depend on a later write.
    time.advance(1ms);
    EXPECT_EQ(messages(), QStringList({"new"}));
    EXPECT_EQ(log.expiredEntries(), 1);  // counted once, for the timeline only
}

TEST_F(AppLogTest, EntriesAreSortedByTimeThenSequence) {
    // The fake clock stands still between these two writes, so both have the same time and just
    // the sequence number puts "a" before "b".
    log.write(LogSeverity::warning, LogSource::app, "a");
    log.write(LogSeverity::warning, LogSource::app, "b");
    time.advance(5ms);
    log.write(LogSeverity::warning, LogSource::app, "c");
    EXPECT_EQ(messages(), QStringList({"a", "b", "c"}));
}

TEST_F(AppLogTest, EntriesCarryTheClocksMicroseconds) {
    const QDateTime second(QDate(2026, 3, 2), QTime(9, 30, 15, 250), Qt::UTC);
    time.setWallClock(second, 42us);
    log.write(LogSeverity::warning, LogSource::app, "precise");
    // No microseconds are passed this time, so the 42 from the earlier call must not carry over:
    // 250 ms + 1 ms gives .251.
    time.setWallClock(second.addMSecs(1));
    log.write(LogSeverity::warning, LogSource::app, "whole millisecond");
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].at().microsSinceEpoch(), second.toMSecsSinceEpoch() * 1000 + 42);
    // 250 ms and 42 µs print as six digits, .250042, while a whole millisecond prints three.
    EXPECT_EQ(entries[0].toJson()["at"].toString(), "2026-03-02T09:30:15.250042Z");
    EXPECT_EQ(entries[1].toJson()["at"].toString(), "2026-03-02T09:30:15.251Z");
}

TEST_F(AppLogTest, RepeatedProbeFailuresAreFoldedIntoASummary) {
    const QDateTime windowStart = time.now();
    log.writeNetworkProbe("stun:1:701", "STUN ping failed");
    time.advance(10s);
    // The first failure of a key is written at once. These two fall into its window, so they are
    // counted and not written.
    log.writeNetworkProbe("stun:1:701", "STUN ping failed");
    log.writeNetworkProbe("stun:1:701", "STUN ping failed");
    EXPECT_EQ(messages(), QStringList({"STUN ping failed"}));
    EXPECT_EQ(log.coalescedEntries(), 2);

    // 10 s + 20 s puts the next failure 30 s after the first, when the window is over. That
    // failure is counted too, so the summary says 2 + 1 = 3 and takes the place of a line of its
    // own.
    time.advance(20s);
    log.writeNetworkProbe("stun:1:701", "STUN ping failed");
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].message(),
              "Repeated network probe failure: 3 additional occurrences since " +
                  LogTimestamp::fromDateTime(windowStart).toIsoUtc() +
                  ". First sample: STUN ping failed");
    EXPECT_EQ(*entries[1].operation(), "network.probe.summary");
    EXPECT_EQ(*entries[0].operation(), "network.probe");
    EXPECT_EQ(entries[0].source(), LogSource::webrtc);

    // A new window began: one more failure is only counted.
    log.writeNetworkProbe("stun:1:701", "STUN ping failed");
    EXPECT_EQ(log.entries().size(), 2);
}

TEST_F(AppLogTest, SixtyFifthProbeKeyPushesOutTheFirstAfterSummarisingIt) {
    log.writeNetworkProbe("key-0", "first key");
    log.writeNetworkProbe("key-0", "first key");
    // key-1 to key-63 join key-0, which fills all 64 places. The next new key has to push one out.
    for (int i = 1; i < AppLog::kMaxProbeKeys; ++i) {
        log.writeNetworkProbe(QString("key-%1").arg(i), "other");
    }
    log.writeNetworkProbe("key-64", "newest key");
    auto list = messages();
    // 64 first lines, one summary for key-0 and the line for key-64 make 66. The summary comes
    // before the new key's line, so the pending repeat is not lost.
    ASSERT_EQ(list.size(), 66);
    EXPECT_TRUE(list[64].startsWith("Repeated network probe failure: 1 additional"));
    EXPECT_EQ(list[65], "newest key");

    // key-0 is a new key again.
    log.writeNetworkProbe("key-0", "first key");
    // Exactly one line is added: the key pushed out this time has no repeats, so it leaves no
    // summary.
    EXPECT_EQ(messages().size(), 67);
}

TEST_F(AppLogTest, ReportFlushesRepeatsAndDescribesRetention) {
    const auto empty = log.report();
    EXPECT_EQ(empty["format"].toInt(), 1);
    EXPECT_EQ(empty["persistence"].toString(), "memory");
    EXPECT_EQ(empty["verbosity"].toString(), "debug");
    // Qt gives an undefined value, not null, for a missing key, so this also proves that the key
    // is present while there is nothing to show.
    EXPECT_TRUE(empty["captureStartedAt"].isNull());
    EXPECT_TRUE(empty["entries"].toArray().isEmpty());
    const auto retention = empty["retention"].toObject();
    EXPECT_TRUE(retention["oldestAvailableAt"].isNull());
    EXPECT_TRUE(retention["newestAvailableAt"].isNull());
    EXPECT_EQ(retention["policy"].toString(), "bounded tails; older entries may be unavailable");
    EXPECT_EQ(retention["droppedEntriesMeaning"].toString(),
              "pending file writes lost to buffer overflow");
    EXPECT_EQ(retention["timelineByteLimit"].toInteger(), 2097152);

    log.writeNetworkProbe("k", "probe");
    log.writeNetworkProbe("k", "probe");
    // Building the report writes the pending summary without waiting for the window to end: one
    // first line plus one summary gives two entries.
    const auto report = log.report();
    const auto entries = report["entries"].toArray();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].toObject()["operation"].toString(), "network.probe.summary");
    EXPECT_EQ(report["retention"].toObject()["coalescedEntriesThisRun"].toInteger(), 1);
    EXPECT_EQ(report["retention"].toObject()["oldestAvailableAt"].toString(),
              log.entries().first().at().toIsoUtc());
}

TEST_F(AppLogTest, SetCaptureWritesAnEssentialLineAndTracksTheStartTime) {
    // No level is given, so the default, debug, applies.
    log.setCapture({.enabled = true});
    EXPECT_EQ(messages().last(), "Detailed capture enabled (debug)");
    const auto startedAt = log.captureStartedAt();
    ASSERT_TRUE(startedAt.has_value());
    EXPECT_EQ(startedAt->toDateTime(), time.now());

    time.advance(1s);
    // Fields left out keep their current state: capture stays on, and because it was already on,
    // the start time does not move.
    log.setCapture({.level = LogSeverity::warning});
    EXPECT_EQ(messages().last(), "Detailed capture enabled (warning)");
    EXPECT_EQ(log.captureStartedAt(), startedAt);

    log.setCapture({.enabled = false});
    EXPECT_EQ(messages().last(), "Detailed capture stopped");
    EXPECT_FALSE(log.captureStartedAt().has_value());
    // Stopping ends the capture but keeps the level last chosen.
    EXPECT_EQ(log.verbosity(), LogSeverity::warning);
    // An info line would be dropped now that capture is off. This one is stored and retained
    // because it is written as essential.
    EXPECT_EQ(log.entries().last().level(), LogSeverity::info);
    EXPECT_TRUE(log.entries().last().retained());
}

TEST_F(AppLogTest, SetCaptureSummarisesAndForgetsProbeRepeats) {
    log.writeNetworkProbe("k", "probe");
    log.writeNetworkProbe("k", "probe");
    log.setCapture({.enabled = true});
    log.writeNetworkProbe("k", "probe");  // a new key again: written, not counted
    const auto list = messages();
    // The four lines are the first probe, its summary, the capture line and the new probe. The
    // summary must come before the capture line, as its repeats belong to the time before the
    // change.
    ASSERT_EQ(list.size(), 4);
    EXPECT_TRUE(list[1].startsWith("Repeated network probe failure: 1 "));
    EXPECT_EQ(list[3], "probe");
}

TEST_F(AppLogTest, CaptureListenersRunInOrderAndAFailingOneDoesNotStopTheOthers) {
    QStringList calls;
    log.addCaptureListener([&] { calls << "first"; });
    log.addCaptureListener([&] {
        calls << "failing";
        // The log catches this, so setCapture() returns normally and the next listener still runs.
        throw std::runtime_error("listener failed");
    });
    // The flag prints as 1, which shows that listeners run after the new state is in place and may
    // read it.
    log.addCaptureListener([&] { calls << QString("last:%1").arg(log.captureEnabled()); });

    log.setCapture({.enabled = true});
    EXPECT_EQ(calls, QStringList({"first", "failing", "last:1"}));
    log.start();
    // start() calls the listeners as well: three from setCapture() and three more make six.
    EXPECT_EQ(calls.size(), 6);
    EXPECT_TRUE(log.isStarted());
}

TEST_F(AppLogTest, ChangeNotificationsAreCoalescedTo150Milliseconds) {
    log.write(LogSeverity::error, LogSource::app, "before any listener");
    // With nobody connected to the signal, a write must not leave a timer running.
    EXPECT_EQ(time.activeTimerCount(), 0u);

    int notifications = 0;
    QObject::connect(&log, &AppLog::changed, [&] { ++notifications; });
    for (int i = 0; i < 50; ++i) {
        log.write(LogSeverity::error, LogSource::app, "burst");
    }
    // One millisecond short of the delay there is still no signal. At 150 ms the 50 writes give a
    // single one.
    time.advance(149ms);
    EXPECT_EQ(notifications, 0);
    time.advance(1ms);
    EXPECT_EQ(notifications, 1);

    // The timer has to be armed again by the next write, or a listener would hear of the first
    // burst and nothing after it.
    log.write(LogSeverity::error, LogSource::app, "later");
    time.advance(150ms);
    EXPECT_EQ(notifications, 2);
}

TEST_F(AppLogTest, MemoryOnlyLogWritesNothingAndSaysSo) {
    log.start();
    log.write(LogSeverity::error, LogSource::app, "x");
    EXPECT_EQ(log.flush(), LogSaveResult::memoryOnly);
    EXPECT_FALSE(log.isPersistent());
    // clear() empties the tails in memory even though its result says that there was no file to
    // change.
    EXPECT_EQ(log.clear(), LogSaveResult::memoryOnly);
    EXPECT_TRUE(log.entries().isEmpty());
}

}  // namespace
}  // namespace nembra
