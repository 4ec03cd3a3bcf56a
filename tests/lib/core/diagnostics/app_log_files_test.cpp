/*
 * Checks what AppLog leaves on disk and what a later run makes of it. Each newRun() adds a log
 * with its own session id over the same temporary folder. start() loads the settings and recent
 * entries and saves what was logged before it; later writes reach the files after 300 ms or on
 * flush(). Entries go to timeline-0.jsonl, and errors.jsonl and events.jsonl hold extra copies of
 * the serious and the essential ones. When the folder fails, the log goes on in memory and tries
 * again with a later save.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/app_log_file_store.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "support/fake_time.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;

// Logs over one temporary application-data folder; each log made here is a new run.
class AppLogFilesTest : public ::testing::Test {
protected:
    // The logs come last so that they are destroyed first, ahead of the redactors, the folder and
    // the clock they were built from.
    testing::FakeTime time;
    QTemporaryDir appData;
    std::vector<std::unique_ptr<LogRedactor>> redactors;
    std::vector<std::unique_ptr<AppLog>> logs;

    // Earlier logs stay alive next to the new one. They are held by pointer, so a returned
    // reference stays valid when the vector grows.
    AppLog& newRun(QStringList secrets = {}) {
        redactors.push_back(std::make_unique<LogRedactor>(AppLog::newSessionId()));
        redactors.back()->registerSecrets(secrets);
        logs.push_back(std::make_unique<AppLog>(time, time, *redactors.back(), appData.path()));
        return *logs.back();
    }

    QString folder() const { return appData.path() + "/diagnostics/troubleshooting"; }
    QString path(const QString& name) const { return folder() + "/" + name; }
    bool exists(const QString& name) const { return QFileInfo::exists(path(name)); }

    QByteArray read(const QString& name) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
        return file.readAll();
    }
    // Serves both kinds of file, as timelines end in a line feed and the tail files do not. An
    // empty file must be handled apart, because split() would return one empty line for it.
    QList<QByteArray> lines(const QString& name) const {
        auto content = read(name);
        if (content.endsWith('\n')) {
            content.chop(1);
        }
        return content.isEmpty() ? QList<QByteArray>() : content.split('\n');
    }
    void put(const QString& name, const QByteArray& content) const {
        // Tests place files before any log has started, so the folder may not exist yet.
        QDir().mkpath(folder());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    void setModified(const QString& name, const QDateTime& when) const {
        QFile file(path(name));
        // ReadWrite keeps the content, where opening with WriteOnly alone would empty the file.
        // The file has to be open for its time to be set.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    static QByteArrayList encoded(const QList<AppLogEntry>& entries) {
        QByteArrayList result;
        for (const auto& entry : entries) {
            result << entry.encoded();
        }
        return result;
    }
    static QStringList messages(AppLog& log) {
        QStringList result;
        for (const auto& entry : log.entries()) {
            result << entry.message();
        }
        return result;
    }
};

TEST_F(AppLogFilesTest, FirstRunCreatesTheFolderAndSavesInBatches) {
    auto& log = newRun();
    log.write(LogSeverity::warning, LogSource::app, "before start");
    // Building a log and writing to it touches no disk; the folder appears with start().
    EXPECT_FALSE(QFileInfo::exists(folder()));

    log.start();
    EXPECT_TRUE(log.isStarted());
    EXPECT_TRUE(log.isPersistent());
    EXPECT_EQ(lines("timeline-0.jsonl").size(), 1);  // start saves what came before it
    EXPECT_FALSE(exists("settings.json"));

    // With capture off, an info line is discarded. Warnings and errors are kept regardless, and so
    // is the debug line, because it is marked essential.
    log.write(LogSeverity::info, LogSource::app, "dropped: capture is off");
    log.write(LogSeverity::debug, LogSource::app, "essential", {.essential = true});
    log.write(LogSeverity::error, LogSource::sip, "failure");
    // 299 ms after the batch the file still has its one line, and one more millisecond completes
    // the 300 ms delay.
    time.advance(299ms);
    EXPECT_EQ(lines("timeline-0.jsonl").size(), 1);
    time.advance(1ms);

    const auto all = log.entries();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(lines("timeline-0.jsonl"), encoded(all));
    // The warning and the error are in one tail and the essential line in the other, while the
    // timeline has all three. The tails are joined by line feeds with none at the end.
    EXPECT_EQ(read("errors.jsonl"), all[0].encoded() + "\n" + all[2].encoded());
    EXPECT_EQ(read("events.jsonl"), all[1].encoded());  // no line feed after the last
    EXPECT_EQ(log.report()["persistence"].toString(), "local");
}

TEST_F(AppLogFilesTest, TheLogFoldersAndFilesAreTheUsersAlone) {
    // As an earlier version left them: readable by everyone.
    put("timeline-0.jsonl", "");
    for (const QString& place : {appData.path() + "/diagnostics", folder()}) {
        // Qt writes permissions as four hex digits for owner, user, group and others, so 7755 lets
        // everybody list and enter the folder.
        ASSERT_TRUE(QFile::setPermissions(place, QFileDevice::Permissions(0x7755)));
    }
    ASSERT_TRUE(QFile::setPermissions(path("timeline-0.jsonl"), QFileDevice::Permissions(0x6644)));

    auto& log = newRun();
    log.start();
    // An error that is also essential goes to both tails, so the check below covers files created
    // in this run as well as the old timeline.
    log.write(LogSeverity::error, LogSource::sip, "failure", {.essential = true});
    time.advance(300ms);
    log.flush();
    ASSERT_TRUE(exists("errors.jsonl"));

    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString& place : {appData.path() + "/diagnostics", folder()}) {
        EXPECT_EQ(QFileInfo(place).permissions() & others, 0) << place.toStdString();
    }
    for (const QString& name : QDir(folder()).entryList(QDir::Files)) {
        EXPECT_EQ(QFileInfo(path(name)).permissions() & others, 0) << name.toStdString();
    }
}

// Rotation happens within one flush. The first entry still fits timeline-0, which then moves to
// timeline-1, and the second entry opens a new timeline-0. "one" and "two" each move up a number,
// and "three" drops off the end because there is no timeline-4.
TEST_F(AppLogFilesTest, RotationMovesFilesUpAndSplitsTheBatch) {
    put("timeline-1.jsonl", "one\n");
    put("timeline-2.jsonl", "two\n");
    put("timeline-3.jsonl", "three\n");
    // Room for one more line of about 250 bytes, not for two.
    put("timeline-0.jsonl", QByteArray(AppLogFileStore::kFileByteLimit - 400, 'x') + "\n");
    auto& log = newRun();
    log.start();

    log.write(LogSeverity::error, LogSource::app, QString(170, 'z'));
    log.write(LogSeverity::error, LogSource::app, QString(171, 'y'));
    ASSERT_EQ(log.flush(), LogSaveResult::saved);

    const auto all = log.entries();
    ASSERT_EQ(all.size(), 2);
    ASSERT_GT(all[0].byteLength(), 200);
    EXPECT_EQ(lines("timeline-0.jsonl"), encoded({all[1]}));
    EXPECT_TRUE(read("timeline-1.jsonl").endsWith("x\n" + all[0].encoded() + "\n"));
    EXPECT_LE(read("timeline-1.jsonl").size(), AppLogFileStore::kFileByteLimit);
    EXPECT_EQ(read("timeline-2.jsonl"), "one\n");
    EXPECT_EQ(read("timeline-3.jsonl"), "two\n");
    EXPECT_FALSE(exists("timeline-4.jsonl"));
}

// Each setting falls back on its own: an unknown level gives debug but leaves capture on, and a
// bad start time is merely absent. "true" as text does not switch capture on. A file that is not a
// JSON object gives the defaults for everything.
TEST_F(AppLogFilesTest, SettingsAreReadDefensivelyAndWrittenCompactly) {
    struct Case {
        const char* what;
        QByteArray content;
        bool enabled;
        LogSeverity level;
        bool hasStart;
    };
    QByteArray padded = R"({"enabled":true,"level":"info"})";
    // Spaces keep the JSON valid, so this case is refused for its size alone: 4096 bytes is
    // already too much.
    padded += QByteArray(4096 - padded.size(), ' ');
    const Case cases[] = {
        {"valid", R"({"enabled":true,"level":"trace","startedAt":"2026-03-01T08:00:00.000Z"})",
         true, LogSeverity::trace, true},
        {"enabled as text", R"({"enabled":"true","level":"info"})", false, LogSeverity::info,
         false},
        {"unknown level", R"({"enabled":true,"level":"loud"})", true, LogSeverity::debug, false},
        {"bad start time", R"({"enabled":true,"level":"error","startedAt":"later"})", true,
         LogSeverity::error, false},
        {"4096 bytes", padded, false, LogSeverity::debug, false},
        {"not an object", R"([true])", false, LogSeverity::debug, false},
        {"not JSON", "enabled=true", false, LogSeverity::debug, false},
    };
    for (const auto& c : cases) {
        put("settings.json", c.content);
        // Settings are read in start(), so every case needs a new run.
        auto& log = newRun();
        log.start();
        EXPECT_EQ(log.captureEnabled(), c.enabled) << c.what;
        EXPECT_EQ(log.verbosity(), c.level) << c.what;
        EXPECT_EQ(log.captureStartedAt().has_value(), c.hasStart) << c.what;
    }

    QFile::remove(path("settings.json"));
    auto& log = newRun();
    log.start();
    EXPECT_EQ(log.setCapture({.enabled = true, .level = LogSeverity::info}), LogSaveResult::saved);
    // The fake clock begins at 09:30 on 2 March 2026, which is the start time saved here.
    EXPECT_EQ(read("settings.json"),
              R"({"enabled":true,"level":"info","startedAt":"2026-03-02T09:30:00.000Z"})");
    // No level is given, so the earlier one stays. Switching capture off turns startedAt into
    // null.
    log.setCapture({.enabled = false});
    EXPECT_EQ(read("settings.json"), R"({"enabled":false,"level":"info","startedAt":null})");
}

// The flag counts only as a real JSON true. setCapture() has no say in it but rewrites the same
// file, so it must carry the flag over or the next run would lose it.
TEST_F(AppLogFilesTest, AReducedMotionRequestIsReadAndSurvivesACaptureChange) {
    const struct {
        const char* what;
        QByteArray content;
        bool reduced;
    } cases[] = {
        {"asked", R"({"enabled":false,"level":"info","reducedMotion":true})", true},
        {"as text", R"({"enabled":false,"level":"info","reducedMotion":"true"})", false},
        {"absent", R"({"enabled":false,"level":"info"})", false},
    };
    for (const auto& c : cases) {
        put("settings.json", c.content);
        auto& log = newRun();
        log.start();
        EXPECT_EQ(log.reducedMotion(), c.reduced) << c.what;
    }

    put("settings.json", R"({"enabled":false,"level":"info","reducedMotion":true})");
    auto& log = newRun();
    log.start();
    log.setCapture({.enabled = false, .level = LogSeverity::warning});
    EXPECT_EQ(read("settings.json"),
              R"({"enabled":false,"level":"warning","startedAt":null,"reducedMotion":true})");
    auto& next = newRun();
    next.start();
    EXPECT_TRUE(next.reducedMotion());
}

TEST_F(AppLogFilesTest, LaterRunsReloadRecentEntriesOnceEach) {
    auto& first = newRun();
    first.start();
    first.write(LogSeverity::warning, LogSource::sip, "from the first run", {.retain = true});
    first.write(LogSeverity::error, LogSource::app, "user quokkaname failed");
    first.flush();
    // Copied before the second run starts, to compare with what that run reads back.
    const auto written = first.entries();

    // Registered before start: reloaded texts are cleaned with today's secrets.
    time.advance(1s);
    auto& second = newRun({"quokkaname"});
    second.write(LogSeverity::error, LogSource::app, "second run, before start");
    second.start();
    second.write(LogSeverity::error, LogSource::app, "second run");
    const auto reloaded = second.entries();
    // Two entries from the first run and two from this one.
    ASSERT_EQ(reloaded.size(), 4);  // each first-run entry is in several files, listed once
    // An entry without a secret comes back byte for byte the same, including its own session and
    // sequence.
    EXPECT_EQ(reloaded[0].encoded(), written[0].encoded());
    EXPECT_EQ(reloaded[1].message(), "user [redacted] failed");
    EXPECT_EQ(reloaded[1].session(), first.session());
    EXPECT_EQ(reloaded[3].session(), second.session());
    // Numbering starts again in each run: the entry before start() took 1 and this one 2.
    EXPECT_EQ(reloaded[3].sequence(), 2);
    EXPECT_EQ(second.report()["entries"].toArray().size(), 4);
    second.flush();

    // Eight days on, nothing of either run is loaded.
    time.advance(std::chrono::hours(24 * 8));
    auto& third = newRun();
    third.start();
    EXPECT_TRUE(third.entries().isEmpty());
}

TEST_F(AppLogFilesTest, OversizedOrStaleFilesAreDeletedUnread) {
    auto& first = newRun();
    first.start();
    first.write(LogSeverity::error, LogSource::app, "kept");
    first.flush();
    const QByteArray line = lines("timeline-0.jsonl").first();

    // The good line comes first, but the size is checked before reading, so the whole file goes.
    put("timeline-1.jsonl", line + "\n" + QByteArray(AppLogFileStore::kFileByteLimit, 'x'));
    put("timeline-2.jsonl", line + "\n");
    setModified("timeline-2.jsonl", time.now().addDays(-8));
    // Junk text and bytes that are not UTF-8, then the good line with a Windows line ending. That
    // line is also in timeline-0 and errors.jsonl, and still counts as one entry.
    put("timeline-3.jsonl", "not json\n\xff\xfe\r\n" + line + "\r\n");
    put("events.jsonl", QByteArray());

    auto& second = newRun();
    second.start();
    EXPECT_FALSE(exists("timeline-1.jsonl"));
    EXPECT_FALSE(exists("timeline-2.jsonl"));
    EXPECT_TRUE(exists("timeline-3.jsonl"));
    EXPECT_EQ(messages(second), QStringList({"kept"}));
    EXPECT_TRUE(second.isPersistent());  // a bad line costs only that line
}

TEST_F(AppLogFilesTest, ClearDeletesTheLogFilesButKeepsSettingsAndSequence) {
    auto& log = newRun();
    log.start();
    log.setCapture({.enabled = true});
    log.write(LogSeverity::error, LogSource::app, "one");
    log.flush();
    // A temporary file that an unfinished write could leave behind; clear() has to take it along.
    put("errors.tmp", "left over");

    EXPECT_EQ(log.clear(), LogSaveResult::saved);
    EXPECT_TRUE(log.entries().isEmpty());
    for (const char* name : {"timeline-0.jsonl", "errors.jsonl", "events.jsonl", "errors.tmp"}) {
        EXPECT_FALSE(exists(name)) << name;
    }
    EXPECT_TRUE(exists("settings.json"));

    log.write(LogSeverity::error, LogSource::app, "after clear");
    // The count goes on after a clear, so a session does not use the same number twice. Two
    // numbers had been used before this entry.
    EXPECT_EQ(log.entries().first().sequence(), 3);
    log.flush();
    EXPECT_EQ(lines("timeline-0.jsonl").size(), 1);
}

TEST_F(AppLogFilesTest, PendingOverflowBeforeStartIsCounted) {
    auto& log = newRun();
    // Writes one entry more than may wait, w0 to w2000 with a limit of 2000, so exactly one is
    // dropped.
    for (int i = 0; i <= AppLog::kPendingEntryLimit; ++i) {
        log.write(LogSeverity::warning, LogSource::app, QString("w%1").arg(i));
    }
    EXPECT_EQ(log.droppedEntries(), 1);
    log.start();
    EXPECT_EQ(lines("timeline-0.jsonl").size(), AppLog::kPendingEntryLimit);
    // The error tail keeps only its newest 200.
    const auto errors = lines("errors.jsonl");
    ASSERT_EQ(errors.size(), AppLog::kTailEntryLimit);
    // The newest warning is the last line, so the overflow did not cost the latest entry.
    EXPECT_TRUE(errors.last().contains("\"message\":\"w2000\""));
    EXPECT_EQ(log.report()["droppedEntries"].toInteger(), 1);
}

TEST_F(AppLogFilesTest, AFailedSaveIsReportedAndRetriedWithTheNextBatch) {
    auto& log = newRun();
    log.start();
    log.write(LogSeverity::error, LogSource::app, "written while the folder is gone");

    // The folder's path now names a plain file, so nothing can be written in it.
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    time.advance(300ms);
    // A timed save has no caller to tell, so its failure shows in isPersistent() and the report.
    // The entry itself stays in memory.
    EXPECT_FALSE(log.isPersistent());
    EXPECT_EQ(log.report()["persistence"].toString(), "memory");
    EXPECT_EQ(log.flush(), LogSaveResult::failed);
    EXPECT_EQ(messages(log), QStringList({"written while the folder is gone"}));

    ASSERT_TRUE(QFile::remove(folder()));
    ASSERT_TRUE(QDir().mkpath(folder()));
    log.write(LogSeverity::error, LogSource::app, "next batch");
    time.advance(300ms);
    EXPECT_TRUE(log.isPersistent());
    // The entry that failed earlier is written ahead of the new one, so the file keeps the order
    // of the log.
    EXPECT_EQ(lines("timeline-0.jsonl"), encoded(log.entries()));
    EXPECT_EQ(lines("errors.jsonl").size(), 2);
}

TEST_F(AppLogFilesTest, AFailedTailRewriteIsRetriedWithoutRewritingTheTimeline) {
    auto& log = newRun();
    log.start();
    // The timeline can still be appended to, so the flush fails only halfway.
    QDir().mkpath(path("errors.jsonl"));  // a folder in the way of the rename
    log.write(LogSeverity::error, LogSource::app, "one");
    EXPECT_EQ(log.flush(), LogSaveResult::failed);
    EXPECT_EQ(log.report()["persistence"].toString(), "memory");
    // The entry is already on disk here although the flush reported a failure. The log has to
    // remember that, or the next flush would write it again.
    EXPECT_EQ(lines("timeline-0.jsonl").size(), 1);

    QDir(path("errors.jsonl")).removeRecursively();
    log.write(LogSeverity::error, LogSource::app, "two");
    EXPECT_EQ(log.flush(), LogSaveResult::saved);
    EXPECT_EQ(lines("timeline-0.jsonl").size(), 2);  // "one" is not appended twice
    // The tail is rewritten from both entries, which makes up for the one that failed.
    EXPECT_EQ(lines("errors.jsonl"), encoded(log.entries()));
    EXPECT_EQ(log.report()["persistence"].toString(), "local");
}

TEST_F(AppLogFilesTest, AnUnusableFolderLeavesTheLogInMemory) {
    // The plain file stands one level higher than the log folder, so start() cannot create the
    // folder at all.
    QFile blocker(appData.path() + "/diagnostics");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto& log = newRun();
    bool listenerRan = false;
    log.addCaptureListener([&] { listenerRan = true; });
    log.start();
    EXPECT_TRUE(log.isStarted());
    // Listeners run even when there are no settings to load, so code waiting for the start is not
    // left hanging.
    EXPECT_TRUE(listenerRan);
    EXPECT_FALSE(log.isPersistent());
    log.write(LogSeverity::error, LogSource::app, "kept in memory");
    // Differs from failed: without a folder no save was attempted, and there is nothing to retry.
    EXPECT_EQ(log.flush(), LogSaveResult::memoryOnly);
    EXPECT_EQ(messages(log), QStringList({"kept in memory"}));
    EXPECT_EQ(time.activeTimerCount(), 0u);  // no save is scheduled without a folder
}

}  // namespace
}  // namespace nembra
