/*
 * Checks which writes survive when the process making them is killed. runWriterAndKill works on
 * the test's folder with its key and returns the lines the writer reported, and keysWithPrefix
 * then reopens the file and lists what it holds. Comparing the two shows whether a reported commit
 * was lost or an unfinished one kept.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "lib/core/storage/encrypted_database.h"
#include "lib/features/account/data/database/app_database.h"
#include "support/database_test_support.h"
#include "support/fake_time.h"

namespace nembra {
namespace {

using testing::await;
using testing::runWriterAndKill;

class DatabaseCrashTest : public ::testing::Test {
protected:
    // Every preference the reopened file holds under the prefix.
    QStringList keysWithPrefix(const QString& prefix) {
        AppDatabase database(openEncryptedDatabase(key, folder.path()), time);
        // The file is checked for damage before its keys are read; SQLite answers with the single
        // row "ok" when it finds none.
        const QString integrity = await(database.transaction<QString>({}, [](AppDatabaseStatements&
                                                                                 s) {
            return s.connection().select("PRAGMA integrity_check;").front().text("integrity_check");
        }));
        EXPECT_EQ(integrity, "ok");
        return await(database.transaction<QStringList>({}, [prefix](AppDatabaseStatements& s) {
            QStringList keys;
            // Comparing the leading characters matches the prefix exactly, whereas LIKE would
            // ignore case and treat an underscore as a wildcard.
            for (const SqlRow& row : s.connection().select(
                     "SELECT key FROM app_preferences WHERE substr(key, 1, length(?)) = ?;",
                     {prefix, prefix})) {
                keys.append(row.text("key"));
            }
            return keys;
        }));
    }

    QString key = testing::vaultStyleKey();
    QTemporaryDir folder;
    testing::FakeTime time;
};

TEST_F(DatabaseCrashTest, AWriterKilledBetweenCommitsLosesNoCommit) {
    const QStringList lines = runWriterAndKill(
        folder.path(), key, "commits", [](const QStringList& lines) { return lines.size() >= 40; });
    const QStringList kept = keysWithPrefix("committed:");
    for (const QString& line : lines) {
        // Takes everything after the first space, so a line ending in " 7" stands for the key
        // "committed:7".
        const QString committedKey = "committed:" + line.section(' ', 1);
        EXPECT_TRUE(kept.contains(committedKey)) << committedKey.toStdString();
    }
    // At most the one commit under way when the kill came may be there without its report.
    EXPECT_LE(kept.size(), lines.size() + 1);
}

TEST_F(DatabaseCrashTest, AWriterKilledInsideATransactionLeavesEveryEarlierCommitAndNoneOfIt) {
    const QStringList lines =
        runWriterAndKill(folder.path(), key, "open-transaction",
                         [](const QStringList& lines) { return lines.contains("in-transaction"); });
    // Twenty reported commits and the "in-transaction" line make 21.
    EXPECT_EQ(lines.size(), 21);
    EXPECT_EQ(keysWithPrefix("committed:").size(), 20);
    EXPECT_TRUE(keysWithPrefix("uncommitted:").isEmpty());
}

}  // namespace
}  // namespace nembra
