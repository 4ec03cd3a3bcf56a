/*
 * Checks what opening an encrypted database does when the file may not match the key: a file that
 * opens stays in place, one that does not is renamed and a fresh one started, and other failures
 * reach the caller with the folder's file names unchanged. The tests write a file under one key,
 * open the same folder again with that key or another, and then look at movedAsideTo, the files on
 * disk and the log. The clock is fake, so the timestamp in the new name can be checked exactly.
 */
#include "lib/features/account/data/database/database_recovery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/storage/sql_errors.h"
#include "support/database_test_support.h"
#include "support/fake_time.h"

namespace nembra {
namespace {

using testing::await;

class DatabaseRecoveryTest : public ::testing::Test {
protected:
    RecoveredAppDatabase openRecovering(const QString& key) {
        return await(openAppDatabaseRecovering(folder.path(), key, time, log));
    }

    // A file written under `key` and left with its WAL beside it.
    void writeUnder(const QString& key) {
        // The result is local, so this database is released on return and is not held when a test
        // opens the folder again.
        auto opened = openRecovering(key);
        await(opened.database->saveSession(UserSession(
            {.userId = "u1", .accountId = "a1", .accountName = "acme", .username = "jo"})));
    }

    QStringList filesInFolder() const {
        return QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir folder;
    testing::FakeTime time;
    LogRedactor redactor{AppLog::newSessionId()};
    AppLog log{time, time, redactor, QString()};
};

TEST_F(DatabaseRecoveryTest, AFileThatOpensIsLeftAlone) {
    writeUnder(testing::vaultStyleKey('a'));
    auto opened = openRecovering(testing::vaultStyleKey('a'));
    EXPECT_EQ(opened.movedAsideTo, std::nullopt);
    EXPECT_TRUE(await(opened.database->currentSession()));
    EXPECT_TRUE(log.entries().isEmpty());
}

TEST_F(DatabaseRecoveryTest, AFileThatDoesNotOpenWithTheKeyIsMovedAsideAndAFreshOneStarted) {
    writeUnder(testing::vaultStyleKey('a'));
    const QString path = databaseFilePath(folder.path());
    // Taken before the second open, so the comparison below shows that the main file was renamed
    // and not rewritten.
    const QByteArray oldBytes = testing::fileBytes(path);

    auto opened = openRecovering(testing::vaultStyleKey('b'));
    ASSERT_TRUE(opened.movedAsideTo);
    EXPECT_EQ(QFileInfo(*opened.movedAsideTo).fileName(),
              "nembra_kolvane.sqlite.unreadable-20260302T093000Z");
    EXPECT_EQ(testing::fileBytes(*opened.movedAsideTo), oldBytes);
    // The fresh file holds no session, so the user signs in again; it works at once.
    EXPECT_EQ(await(opened.database->currentSession()), std::nullopt);
    await(opened.database->writePreference("appearance", "dark"));

    const QList<AppLogEntry> entries = log.entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries.front().message().contains("moved aside"));
    EXPECT_TRUE(entries.front().message().contains("nembra_kolvane.sqlite.unreadable-"));

    // A second loss on the same second takes the next free name.
    opened.database.reset();
    auto again = openRecovering(testing::vaultStyleKey('c'));
    ASSERT_TRUE(again.movedAsideTo);
    EXPECT_TRUE(again.movedAsideTo->endsWith("unreadable-20260302T093000Z-2"));
    EXPECT_TRUE(QFileInfo::exists(*opened.movedAsideTo));
}

TEST_F(DatabaseRecoveryTest, AFileLeftByACrashKeepsEveryCommitWhenMovedAside) {
    // A killed writer leaves its last commits in the WAL, which must travel with the file.
    const QStringList reported =
        testing::runWriterAndKill(folder.path(), testing::vaultStyleKey('a'), "commits",
                                  [](const QStringList& lines) { return lines.size() >= 10; });
    auto opened = openRecovering(testing::vaultStyleKey('b'));
    ASSERT_TRUE(opened.movedAsideTo);
    opened.database.reset();

    QTemporaryDir restored;
    // SQLite looks for a WAL under the database's own name plus "-wal", so each companion file
    // takes the normal name with its suffix unchanged. One that does not exist is skipped.
    for (const QString& suffix : {QString(), QString("-wal"), QString("-shm")}) {
        if (QFileInfo::exists(*opened.movedAsideTo + suffix)) {
            ASSERT_TRUE(QFile::copy(*opened.movedAsideTo + suffix,
                                    databaseFilePath(restored.path()) + suffix));
        }
    }
    AppDatabase old(openEncryptedDatabase(testing::vaultStyleKey('a'), restored.path()), time);
    for (const QString& line : reported) {
        // Drops the first word of the reported line: "word 7" would give the key "committed:7".
        const QString key = "committed:" + line.section(' ', 1);
        EXPECT_TRUE(await(old.readPreference(key))) << key.toStdString();
    }
}

TEST_F(DatabaseRecoveryTest, OtherFailuresPassToTheCallerAndMoveNothing) {
    writeUnder(testing::vaultStyleKey('a'));
    const QStringList before = filesInFolder();
    EXPECT_THROW(openRecovering(QString()), DatabaseStateError);
    // The key is the right one here; the failure comes from the callback, which returns no value.
    EXPECT_THROW(await(openAppDatabaseRecovering(
                     folder.path(), testing::vaultStyleKey('a'), time, log,
                     [](SqlConnection&) -> std::optional<QString> { return std::nullopt; })),
                 DatabaseStateError);
    // Compares names only, which is enough to show that nothing was renamed or added.
    EXPECT_EQ(filesInFolder(), before);
}

}  // namespace
}  // namespace nembra
