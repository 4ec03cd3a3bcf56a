/*
 * Runs AppDiagnostics against a real temporary folder and a fake clock that the tests move by
 * hand, so delayed saves and retries happen at known points. The fixture builds a journal for a
 * fixed launch time and process id. A test typically seeds files of earlier launches, starts the
 * journal, records events, and then compares the folder, the report or the log with exact expected
 * text. The journal, its log and its timers share that one clock. Earlier files have to be in
 * place before start(), because that is when the previous launch is read and old files are
 * removed.
 */
#include "lib/core/diagnostics/app_diagnostics.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <coroutine>
#include <ostream>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "support/fake_delay.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"
#include "support/small_filesystem.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::FakeDelay;
using testing::FakeTime;

// Last part of the journal's file name. Together with kLaunchMicros it gives
// diagnostics-1772443800000000-4242.json.
constexpr qint64 kProcessId = 4242;
const QDateTime kLaunch(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);
// Has to change together with kLaunch: 1,772,443,800 seconds after the epoch, times a million. The
// expected file names are built from this number and not from the date.
constexpr qint64 kLaunchMicros = 1'772'443'800'000'000;  // kLaunch

// Suspends the awaiting coroutine until `delay` has passed on the fake clock. Keep it in a named
// local: g++ 12 destroys a temporary awaiter in a co_await expression twice.
QByteArray eventsFile(const QStringList& records) {
    // The records are joined as given, without being parsed, so a test can put a malformed one
    // between good ones. An empty list gives {"events":[]}, the same text a cleared journal leaves
    // in its file.
    return "{\"events\":[" + records.join(',').toUtf8() + "]}";
}

// Each test gets its own folder, clock, log and a journal that has been built but not started.
class AppDiagnosticsTest : public ::testing::Test {
protected:
    // The folder must exist before the test body runs, since earlier files are written before
    // start(). EXPECT is used because ASSERT needs a function it can return from, which a
    // constructor is not.
    AppDiagnosticsTest() { EXPECT_TRUE(QDir().mkpath(folder())); }

    QString folder() const { return dataDir.filePath("diagnostics"); }
    QString path(const QString& name) const { return QDir(folder()).filePath(name); }

    // Without a source the journal gets one that answers at once and counts how often it was
    // asked. A test that passes its own source gives up that count, and can make the start wait.
    std::unique_ptr<AppDiagnostics> makeJournal(AppVersion::PackageInfoSource source = {}) {
        if (!source) {
            source = [this]() -> QCoro::Task<AppVersion::PackageInfo> {
                ++versionRequests;
                co_return AppVersion::PackageInfo{"1.4.2", "57"};
            };
        }
        // One FakeTime fills both time parameters, so event timestamps and save timers move
        // together when a test advances it.
        return std::make_unique<AppDiagnostics>(time, time, log, dataDir.path(), kProcessId,
                                                std::move(source));
    }

    // Holds only for a version source that does not wait, as then the whole start finishes inside
    // the call. Tests with a delayed source call journal->start() themselves and keep the task. A
    // failed ASSERT here leaves this helper but does not stop the test.
    void start() {
        auto task = journal->start();
        ASSERT_TRUE(task.isReady());
    }

    // Built from the constants instead of asking the journal, so a change in the naming scheme
    // shows up as a failure. It fits only a journal started at exactly kLaunch.
    QString ownFile() const {
        return path(QStringLiteral("diagnostics-%1-%2.json").arg(kLaunchMicros).arg(kProcessId));
    }

    // An earlier launch's file, last modified `age` before the fake clock's now.
    void writeEarlier(const QString& name, const QByteArray& content, std::chrono::seconds age) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.flush();  // a later write would move the time again
        // Age is judged by the modification time and not by the number in the name, so the time is
        // set relative to the fake clock. The real time of writing would have no relation to it.
        ASSERT_TRUE(
            file.setFileTime(time.now().addSecs(-age.count()), QFileDevice::FileModificationTime));
    }

    QStringList filesInFolder() const {
        // Hidden files are listed too, so a temporary copy with a leading dot would be noticed.
        // Sorting by name lets tests compare whole lists.
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QByteArray contentOf(const QString& file) const {
        QFile f(file);
        // The marker tells a file that cannot be opened from one that is empty, and shows up
        // plainly in a failure message.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // An event without a result ends in a bare slash, such as "power/". A missing or unreadable
    // file gives an empty list, so comparing with the expected names also proves that the file
    // parses.
    QStringList eventNamesIn(const QString& file) const {
        QStringList names;
        const auto events = QJsonDocument::fromJson(contentOf(file)).object()["events"].toArray();
        for (const auto& value : events) {
            const QJsonObject event = value.toObject();
            names << event["event"].toString() + QLatin1Char('/') + event["result"].toString();
        }
        return names;
    }

    // Comparing the compact JSON covers the values, the key order and which fields were left out,
    // all in one string.
    static QStringList compactForms(const QList<DiagnosticRecord>& records) {
        QStringList forms;
        for (const auto& record : records) {
            forms << record.toJson().compact();
        }
        return forms;
    }

    // The order of these members matters. They are built from top to bottom, so the folder, clock
    // and log exist when makeJournal() runs. They are destroyed from bottom to top, so the journal
    // goes first.
    QTemporaryDir dataDir;
    FakeTime time{kLaunch};
    LogRedactor redactor{QStringLiteral("0123456789abcdef")};
    AppLog log{time, time, redactor, QString()};
    int versionRequests = 0;
    // Must stay the last member, as makeJournal() uses the ones above it. Tests that need another
    // version source, or several starts, replace it.
    std::unique_ptr<AppDiagnostics> journal = makeJournal();
};

// The record and the log line treat the HTTP status differently. 99 and 600 lie just outside what
// the record keeps, so its JSON has no httpStatus, while the message still says "HTTP 99" and
// "HTTP 600". The message lists event, result, state and status in that order, and an absent part
// leaves no gap.
TEST_F(AppDiagnosticsTest, RecordKeepsTheEventAndWritesAnEssentialLogLine) {
    const struct {
        DiagnosticEvent event;
        DiagnosticDetails details;
        const char* record;
        const char* message;
        LogSeverity level;
    } cases[] = {
        {DiagnosticEvent::startup,
         {.result = DiagnosticResult::started},
         R"({"at":"2026-03-02T09:30:00.000Z","event":"startup","result":"started"})",
         "startup started",
         LogSeverity::info},
        {DiagnosticEvent::sipRegistration,
         {.state = DiagnosticState::registered},
         R"({"at":"2026-03-02T09:30:00.000Z","event":"sipRegistration","state":"registered"})",
         "sipRegistration registered",
         LogSeverity::info},
        {DiagnosticEvent::conferenceProvisioning,
         {.result = DiagnosticResult::failed, .state = DiagnosticState::error, .httpStatus = 503},
         R"({"at":"2026-03-02T09:30:00.000Z","event":"conferenceProvisioning","result":"failed",)"
         R"("state":"error","httpStatus":503})",
         "conferenceProvisioning failed error HTTP 503",
         LogSeverity::error},
        {DiagnosticEvent::queueCommand,
         {.result = DiagnosticResult::succeeded, .httpStatus = 99},
         R"({"at":"2026-03-02T09:30:00.000Z","event":"queueCommand","result":"succeeded"})",
         "queueCommand succeeded HTTP 99",
         LogSeverity::info},
        {DiagnosticEvent::power,
         {.httpStatus = 600},
         R"({"at":"2026-03-02T09:30:00.000Z","event":"power"})",
         "power HTTP 600",
         LogSeverity::info},
    };
    for (const auto& c : cases) {
        journal->record(c.event, c.details);
        // All cases go into the same journal, so the one just recorded is the last. The clock
        // stands still, which is why every expected time is 09:30:00.000.
        EXPECT_EQ(journal->events().back().toJson().compact(), QString::fromUtf8(c.record));
        const AppLogEntry line = log.entries().back();
        EXPECT_EQ(line.message(), QString::fromUtf8(c.message));
        EXPECT_EQ(line.level(), c.level);
        EXPECT_EQ(line.source(), LogSource::app);
        EXPECT_TRUE(line.retained());
    }
}

TEST_F(AppDiagnosticsTest, TheEventAfterTheLimitDropsTheOldest) {
    // Runs one time more than the limit. With events 1 ms apart, the one at .000 is pushed out,
    // .001 becomes the front and .256 is the back, so the timestamps show which event was lost.
    for (int i = 0; i <= AppDiagnostics::kEventLimit; ++i) {
        journal->record(DiagnosticEvent::queueCommand);
        time.advance(1ms);
    }
    ASSERT_EQ(std::ssize(journal->events()), AppDiagnostics::kEventLimit);
    EXPECT_EQ(journal->events().front().at.toIsoUtc(), "2026-03-02T09:30:00.001Z");
    EXPECT_EQ(journal->events().back().at.toIsoUtc(), "2026-03-02T09:30:00.256Z");
}

// The 250 ms run from the first unsaved event and are not restarted by later ones. The first
// bootstrap event comes at 0 ms and the second at 100 ms. Nothing is written at 249 ms, and both
// are in the file at 250 ms. A steady stream of events therefore cannot put off a save for good.
TEST_F(AppDiagnosticsTest, EventsBeforeStartReachTheFileAndLaterBurstsAreSavedAfter250ms) {
    journal->record(DiagnosticEvent::startup, {.result = DiagnosticResult::started});
    EXPECT_EQ(time.activeTimerCount(), 0u);  // no file yet, so nothing to schedule
    start();
    // start() writes the file itself, without waiting for a timer, so an event recorded earlier is
    // on disk as soon as the start is done.
    EXPECT_EQ(filesInFolder(), QStringList{QFileInfo(ownFile()).fileName()});
    EXPECT_EQ(eventNamesIn(ownFile()), QStringList{"startup/started"});

    journal->record(DiagnosticEvent::bootstrap, {.result = DiagnosticResult::started});
    time.advance(100ms);
    journal->record(DiagnosticEvent::bootstrap, {.result = DiagnosticResult::succeeded});
    time.advance(149ms);
    EXPECT_EQ(eventNamesIn(ownFile()), QStringList{"startup/started"});
    time.advance(1ms);
    EXPECT_EQ(eventNamesIn(ownFile()),
              (QStringList{"startup/started", "bootstrap/started", "bootstrap/succeeded"}));
    EXPECT_EQ(time.activeTimerCount(), 0u);

    journal->record(DiagnosticEvent::power, {.state = DiagnosticState::willSleep});
    // The clock is not advanced here: flush() has to write at once, as a caller about to exit
    // cannot wait for the delay.
    auto flushed = journal->flush();
    EXPECT_TRUE(flushed.isReady());
    EXPECT_EQ(eventNamesIn(ownFile()).size(), 4);
    EXPECT_EQ(time.activeTimerCount(), 0u);  // the flush took the pending save with it
}

TEST_F(AppDiagnosticsTest, TheFileNameAndTheEventsCarryTheLaunchInMicroseconds) {
    // The journal already exists at this point, so the changed clock shows that the launch time is
    // taken in start() and not in the constructor. QDateTime stops at milliseconds, which is why
    // the 789 microseconds are passed separately.
    time.setWallClock(kLaunch, 789us);
    start();
    journal->record(DiagnosticEvent::startup, {.result = DiagnosticResult::started});
    auto flushed = journal->flush();
    EXPECT_TRUE(flushed.isReady());
    const QString name =
        QStringLiteral("diagnostics-%1-%2.json").arg(kLaunchMicros + 789).arg(kProcessId);
    EXPECT_EQ(filesInFolder(), QStringList{name});
    EXPECT_TRUE(contentOf(path(name)).contains(R"("at":"2026-03-02T09:30:00.000789Z")"))
        << contentOf(path(name)).toStdString();
}

TEST_F(AppDiagnosticsTest, StartRunsOnceAndLoadsTheVersion) {
    auto first = journal->start();
    // A second start that really ran would now see a later launch time and create a second file,
    // which the folder check below would catch.
    time.advance(1s);
    auto second = journal->start();
    EXPECT_TRUE(first.isReady());
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(versionRequests, 1);
    EXPECT_EQ(journal->appVersion(), AppVersion("1.4.2", "57"));
    EXPECT_EQ(journal->file(), ownFile());
    EXPECT_EQ(filesInFolder().size(), 1);
}

// Covers two separate limits. Files 1 to 7 are all under seven days old, but only the five newest,
// 3 to 7, stay. File 8 is removed for its age although its name has the highest number. The
// journal's own file does not count towards the five.
TEST_F(AppDiagnosticsTest, StartKeepsTheFiveNewestRecentFilesAndReadsTheNewest) {
    const auto day = std::chrono::seconds(86'400);
    for (int i = 1; i <= 7; ++i) {
        // Only the oldest file holds a different event, so reading it by mistake would change the
        // previous launch checked below.
        const QString event = i == 1 ? "bootstrap" : "startup";
        writeEarlier(
            QStringLiteral("diagnostics-%1-1.json").arg(i),
            eventsFile(
                {QStringLiteral(R"({"at":"2026-03-01T08:00:00Z","event":"%1"})").arg(event)}),
            day * (8 - i) - 1h);  // file 7 is the newest, file 1 almost 7 days old
    }
    writeEarlier("diagnostics-8-1.json", eventsFile({}), day * 7 + 1s);  // too old
    writeEarlier("diagnostics-1.json", eventsFile({}), day * 30);        // not a journal file
    writeEarlier("diagnostics-1-2.txt", eventsFile({}), day * 30);       // not a journal file
    start();
    // By name, the own file comes right after diagnostics-1.json because its number starts with
    // 17, ahead of diagnostics-3. The two files whose names do not fit the pattern stay, even at
    // 30 days.
    EXPECT_EQ(filesInFolder(), (QStringList{"diagnostics-1-2.txt", "diagnostics-1.json",
                                            QFileInfo(ownFile()).fileName(), "diagnostics-3-1.json",
                                            "diagnostics-4-1.json", "diagnostics-5-1.json",
                                            "diagnostics-6-1.json", "diagnostics-7-1.json"}));
    EXPECT_EQ(compactForms(journal->previousLaunch()),
              QStringList{R"({"at":"2026-03-01T08:00:00.000Z","event":"startup"})"});
}

// The limit is inclusive: a file of exactly kFileByteLimit bytes is kept and read, and one byte
// more gets it deleted.
TEST_F(AppDiagnosticsTest, AnEarlierFileOverTheSizeLimitIsDeletedUnread) {
    const QByteArray event = R"({"at":"2026-03-01T08:00:00Z","event":"power"})";
    for (const qint64 size : {AppDiagnostics::kFileByteLimit, AppDiagnostics::kFileByteLimit + 1}) {
        QByteArray content = eventsFile({QString::fromUtf8(event)});
        // Trailing spaces leave the JSON valid, so the size alone can decide between the two
        // rounds.
        content.append(QByteArray(size - content.size(), ' '));
        // A journal starts only once, so each round needs a new one.
        journal = makeJournal();
        writeEarlier("diagnostics-5-1.json", content, 1h);
        start();
        const bool kept = size <= AppDiagnostics::kFileByteLimit;
        EXPECT_EQ(QFile::exists(path("diagnostics-5-1.json")), kept) << size;
        EXPECT_EQ(journal->previousLaunch().size(), kept ? 1 : 0) << size;
        // The next journal has the same launch time and process id and so the same file name.
        // Removing the file keeps the rounds independent.
        QFile::remove(ownFile());
    }
}

// A record is dropped as a whole when it is not an object, its time is missing or unparsable, or
// its event is unknown. Other bad fields cost only themselves.
TEST_F(AppDiagnosticsTest, PreviousLaunchKeepsOnlyWhatIsSound) {
    writeEarlier(
        "diagnostics-9-1.json",
        eventsFile({
            R"({"at":"2024-05-01T12:00:00+02:00","event":"sipTransport","state":"live",)"
            R"("httpStatus":404,"durationMs":-5,"note":"dropped"})",
            R"({"at":"2024-05-01T10:00:00Z","event":"sipMagic","result":"failed"})",
            R"({"at":"yesterday","event":"startup"})",
            R"({"event":"startup"})",
            R"("startup")",
            R"({"at":"2024-05-01T10:20:30.123456Z","event":"queueSnapshot",)"
            R"("result":"maybe","state":"sideways","httpStatus":99,"durationMs":99999999999})",
            R"({"at":"2024-05-01T10:00:00Z","event":"tokenRenewal","result":"failed",)"
            R"("httpStatus":"500","durationMs":1.5})",
        }),
        1h);
    start();
    // Three of the seven records remain. 12:00+02:00 becomes 10:00 UTC, a duration of -5 is raised
    // to 0, and 99999999999 is lowered to 86400000, one day in milliseconds. The text "500" and
    // the fraction 1.5 are left out and not converted. The unknown key "note" is gone as well.
    EXPECT_EQ(compactForms(journal->previousLaunch()),
              (QStringList{
                  R"({"at":"2024-05-01T10:00:00.000Z","event":"sipTransport","state":"live",)"
                  R"("httpStatus":404,"durationMs":0})",
                  R"({"at":"2024-05-01T10:20:30.123456Z","event":"queueSnapshot",)"
                  R"("durationMs":86400000})",
                  R"({"at":"2024-05-01T10:00:00.000Z","event":"tokenRenewal","result":"failed"})",
              }));
}

// The event limit holds for loaded files too, and it is the newest records that stay.
TEST_F(AppDiagnosticsTest, APreviousFileOf300EventsGivesItsLast256) {
    QStringList records;
    for (int i = 0; i < 300; ++i) {
        // The duration serves as the record's index: 300 - 256 = 44 records are skipped, so the
        // first one kept carries 44 and the last 299.
        records << QStringLiteral(
                       R"({"at":"2026-03-01T08:00:00Z","event":"power","durationMs":%1})")
                       .arg(i);
    }
    writeEarlier("diagnostics-9-1.json", eventsFile(records), 1h);
    start();
    ASSERT_EQ(journal->previousLaunch().size(), 256);
    EXPECT_EQ(journal->previousLaunch().front().durationMs, 44);
    EXPECT_EQ(journal->previousLaunch().back().durationMs, 299);
}

TEST_F(AppDiagnosticsTest, ABrokenPreviousFileGivesAnEmptyPreviousLaunch) {
    const QByteArray whole = eventsFile({R"({"at":"2026-03-01T08:00:00Z","event":"startup"})"});
    // Besides damaged text there are two inputs that are valid JSON of the wrong shape: an array
    // at the top, and an events value that is an object instead of a list.
    const QByteArray broken[] = {
        whole.left(whole.size() / 2),  // cut off mid-write
        QByteArray(40, '\0'),
        "not json",
        "[]",
        R"({"events":{"at":"2026-03-01T08:00:00Z","event":"startup"}})",
        "",
    };
    for (const QByteArray& content : broken) {
        journal = makeJournal();
        writeEarlier("diagnostics-9-1.json", content, 1h);
        start();
        EXPECT_TRUE(journal->previousLaunch().isEmpty()) << content.toStdString();
        // A broken earlier file must not stop the start, so the journal still gets its own file to
        // write to.
        EXPECT_EQ(journal->file(), ownFile());
        QFile::remove(ownFile());
    }
}

TEST_F(AppDiagnosticsTest, AnInterruptedWriteOfTheLastLaunchLeavesItsLastSavedRecord) {
    // The last launch died while replacing its file: the whole earlier version is in place and
    // the half-written copy lies beside it under a temporary name.
    writeEarlier("diagnostics-9-1.json",
                 eventsFile({R"({"at":"2026-03-01T08:00:00Z","event":"startup"})"}), 2h);
    // This copy is the newer of the two, so going by age alone would pick the half-written text.
    // It is passed over because its name does not end in .json, and for the same reason it is not
    // deleted.
    writeEarlier("diagnostics-9-1.json.Xa81Qz", R"({"events":[{"at":"2026-03-01T0)", 1h);
    start();
    EXPECT_EQ(compactForms(journal->previousLaunch()),
              QStringList{R"({"at":"2026-03-01T08:00:00.000Z","event":"startup"})"});
    EXPECT_TRUE(QFile::exists(path("diagnostics-9-1.json.Xa81Qz")));
}

TEST_F(AppDiagnosticsTest, AFailedWriteKeepsTheJournalInMemoryAndSavesItOnceItCan) {
    start();
    // A plain file at the folder's path makes every write below it fail. Taking away write
    // permission would not do that when the tests run as root.
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    QFile blocker(folder());  // a plain file where the folder was
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    journal->record(DiagnosticEvent::sipError, {.result = DiagnosticResult::failed});
    time.advance(250ms);
    // Recorded after the first save has failed. Both events have to survive in memory and reach
    // the file with the one retry.
    journal->record(DiagnosticEvent::sipError, {.result = DiagnosticResult::failed});
    EXPECT_EQ(journal->events().size(), 2u);
    EXPECT_TRUE(journal->report().contains(R"("persistence": "memory")"));

    ASSERT_TRUE(QFile::remove(folder()));
    ASSERT_TRUE(QDir().mkpath(folder()));
    // No new event is recorded after the folder is back, so what is saved here comes from the
    // journal's own retry timer.
    time.advance(AppDiagnostics::kRetryDelay);
    EXPECT_EQ(eventNamesIn(ownFile()), (QStringList{"sipError/failed", "sipError/failed"}));
    EXPECT_TRUE(journal->report().contains(R"("persistence": "local")"));
}

TEST_F(AppDiagnosticsTest, OnAFullDiskTheSavedJournalStaysWholeAndTheRestFollowsWhenThereIsRoom) {
    testing::SmallFilesystem disk(256);
    if (!disk.mounted()) {
        // Skipped and not failed, because mounting needs rights that an ordinary test run lacks.
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    // Built by hand, since makeJournal() places its journals in dataDir and this one has to live
    // on the small disk.
    journal = std::make_unique<AppDiagnostics>(time, time, log, disk.path(), kProcessId,
                                               [this]() -> QCoro::Task<AppVersion::PackageInfo> {
                                                   co_return AppVersion::PackageInfo{"1", "1"};
                                               });
    journal->record(DiagnosticEvent::startup, {.result = DiagnosticResult::started});
    start();
    const QString file = journal->file();
    ASSERT_EQ(eventNamesIn(file), QStringList{"startup/started"});

    disk.fill();
    journal->record(DiagnosticEvent::sipError, {.result = DiagnosticResult::failed});
    time.advance(250ms);
    // The flush has to finish even though it cannot save, or an exit that waits for it would hang
    // on a full disk.
    ASSERT_TRUE(journal->flush().isReady());  // as at exit
    EXPECT_EQ(eventNamesIn(file), QStringList{"startup/started"}) << "the saved file is whole";
    EXPECT_TRUE(journal->report().contains(R"("persistence": "memory")"));
    // Hidden files are included, so a leftover temporary copy would be found under any name.
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(file).fileName()})
        << "no half-written copy is left beside it";

    disk.makeRoom();
    time.advance(AppDiagnostics::kRetryDelay);
    // The event that did not fit was held in memory and is now appended after the one already on
    // disk, in the original order.
    EXPECT_EQ(eventNamesIn(file), (QStringList{"startup/started", "sipError/failed"}));
    const auto mode = QFileInfo(file).permissions();
    // Checked after the retry, so it covers the file that replaced the first one. Neither the
    // group nor others may read it, and the folder around it is closed to them as well.
    EXPECT_EQ(mode & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(QFileInfo(QFileInfo(file).path()).permissions() &
                  (QFileDevice::ExeGroup | QFileDevice::ExeOther | QFileDevice::ReadOther),
              0);
}

// An empty file() is how a journal without a usable folder shows itself. The start still finishes
// and loads the version, and the event recorded before it is kept.
TEST_F(AppDiagnosticsTest, AStartThatCannotMakeTheFolderLeavesTheJournalInMemory) {
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    journal->record(DiagnosticEvent::startup, {.result = DiagnosticResult::started});
    start();
    EXPECT_TRUE(journal->file().isEmpty());
    EXPECT_EQ(journal->appVersion(), AppVersion("1.4.2", "57"));
    EXPECT_EQ(journal->events().size(), 1u);
}

// The earlier journal is deleted but the .txt file stays. The own file is rewritten and not
// removed, so the journal can go on using it.
TEST_F(AppDiagnosticsTest, ClearCancelsThePendingSaveAndLeavesAnEmptyFile) {
    writeEarlier("diagnostics-9-1.json",
                 eventsFile({R"({"at":"2026-03-01T08:00:00Z","event":"startup"})"}), 1h);
    writeEarlier("diagnostics-1-2.txt", "keep", 1h);
    start();
    journal->record(DiagnosticEvent::phoneLink, {.result = DiagnosticResult::started});
    auto cleared = journal->clear();
    EXPECT_TRUE(cleared.isReady());
    // A save timer left running could write again after the clear, so it has to be gone.
    EXPECT_EQ(time.activeTimerCount(), 0u);
    EXPECT_EQ(filesInFolder(),
              (QStringList{"diagnostics-1-2.txt", QFileInfo(ownFile()).fileName()}));
    EXPECT_EQ(contentOf(ownFile()), R"({"events":[]})");
    EXPECT_TRUE(journal->events().empty());
    EXPECT_TRUE(journal->previousLaunch().isEmpty());
}

// Clearing halfway through a start would let the start load the previous launch and write its
// events afterwards. The clear therefore stays pending, with the event still listed, and runs once
// the version has arrived after 1 s.
TEST_F(AppDiagnosticsTest, ClearWaitsForTheStart) {
    journal = makeJournal([this]() -> QCoro::Task<AppVersion::PackageInfo> {
        FakeDelay wait{time, 1s, nullptr};
        co_await wait;
        co_return AppVersion::PackageInfo{"1.4.2", "57"};
    });
    writeEarlier("diagnostics-9-1.json",
                 eventsFile({R"({"at":"2026-03-01T08:00:00Z","event":"startup"})"}), 1h);
    auto started = journal->start();
    journal->record(DiagnosticEvent::startup, {.result = DiagnosticResult::started});
    auto cleared = journal->clear();
    EXPECT_FALSE(cleared.isReady());
    EXPECT_EQ(journal->events().size(), 1u);
    time.advance(1s);
    EXPECT_TRUE(started.isReady());
    EXPECT_TRUE(cleared.isReady());
    EXPECT_TRUE(journal->previousLaunch().isEmpty());
    ASSERT_FALSE(journal->file().isEmpty());
    EXPECT_EQ(filesInFolder(), QStringList{QFileInfo(journal->file()).fileName()});
    EXPECT_EQ(contentOf(journal->file()), R"({"events":[]})");
}

TEST_F(AppDiagnosticsTest, AJournalDroppedDuringStartIsLeftAlone) {
    journal = makeJournal([this]() -> QCoro::Task<AppVersion::PackageInfo> {
        FakeDelay wait{time, 1s, nullptr};
        co_await wait;
        co_return AppVersion::PackageInfo{"1.4.2", "57"};
    });
    auto started = journal->start();
    // The start is still suspended in its version source here. When the clock passes 1 s it
    // resumes without a journal, and must end quietly without creating a file.
    journal.reset();
    time.advance(3s);
    EXPECT_TRUE(started.isReady());
    EXPECT_TRUE(filesInFolder().isEmpty());
}

// Compares the entire text, so the key order, the indentation and the place of each list are part
// of the contract. Absent fields do not appear, not even as null.
TEST_F(AppDiagnosticsTest, ReportListsTheJournalInItsOrder) {
    writeEarlier("diagnostics-9-1.json",
                 eventsFile({R"({"at":"2026-03-01T08:00:00Z","event":"startup","durationMs":12})"}),
                 1h);
    start();
    journal->record(DiagnosticEvent::conferenceProvisioning,
                    {.result = DiagnosticResult::failed, .httpStatus = 502});
    journal->record(DiagnosticEvent::power, {.state = DiagnosticState::didWake});
#ifdef NDEBUG
    // The expected mode follows the build type of this test, so the test and the library have to
    // be built with the same NDEBUG setting.
    const QString mode = "profile";
#else
    const QString mode = "debug";
#endif
    const QString expected = QStringLiteral(R"({
  "format": 1,
  "app": "Nembra",
  "platform": "linux",
  "version": "1.4.2",
  "build": "57",
  "mode": "%1",
  "runtimeVersion": "%2",
  "persistence": "local",
  "previousLaunch": [
    {
      "at": "2026-03-01T08:00:00.000Z",
      "event": "startup",
      "durationMs": 12
    }
  ],
  "events": [
    {
      "at": "2026-03-02T09:30:00.000Z",
      "event": "conferenceProvisioning",
      "result": "failed",
      "httpStatus": 502
    },
    {
      "at": "2026-03-02T09:30:00.000Z",
      "event": "power",
      "state": "didWake"
    }
  ]
})")
                                 .arg(mode, QString::fromLatin1(qVersion()));
    EXPECT_EQ(journal->report(), expected);
}

// The report can be asked for at any moment. Before the start the lists are present but empty and
// not missing, as an absent key would not equal an empty array.
TEST_F(AppDiagnosticsTest, ReportBeforeStartIsInMemoryWithUnknownVersion) {
    const QJsonObject report = QJsonDocument::fromJson(journal->report().toUtf8()).object();
    EXPECT_EQ(report["version"], "unavailable");
    EXPECT_EQ(report["build"], "unavailable");
    EXPECT_EQ(report["persistence"], "memory");
    EXPECT_EQ(report["previousLaunch"], QJsonArray());
    EXPECT_EQ(report["events"], QJsonArray());
}

}  // namespace
}  // namespace nembra
