/*
 * Checks the encrypted SQLite database through AppDatabase, on real files in a temporary folder.
 * Building the object does not open the file; the first statement or open() does, so most failures
 * come out of await() and not out of the constructor. A missing key is the exception and fails at
 * once. The tests often close one object and build another on the same file, to see what was
 * really stored and which keys can read it.
 */
#include "lib/core/storage/encrypted_database.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "lib/core/storage/sql_errors.h"
#include "lib/features/account/data/database/app_database.h"
#include "support/database_test_support.h"
#include "support/fake_time.h"

namespace nembra {
namespace {

using testing::await;
using testing::vaultStyleKey;

class EncryptedDatabaseTest : public ::testing::Test {
protected:
    // The probe tells whether the engine can encrypt pages. A test can pass one that returns no
    // value to play an engine that cannot.
    std::unique_ptr<AppDatabase> open(const QString& key, CipherProbe probe = askEngineForCipher) {
        return std::make_unique<AppDatabase>(openEncryptedDatabase(key, folder.path(), probe),
                                             time);
    }

    QString path() const { return databaseFilePath(folder.path()); }

    // A plain read of the open file, through the database's own worker.
    static QString journalMode(AppDatabase& database) {
        return await(database.transaction<QString>({}, [](AppDatabaseStatements& statements) {
            return statements.connection()
                .select("PRAGMA journal_mode;")
                .front()
                .text("journal_mode");
        }));
    }

    QTemporaryDir folder;
    testing::FakeTime time;
};

TEST_F(EncryptedDatabaseTest, OpensAnEncryptedFileInWalModeAtVersionFiveAndReopensWithItsKey) {
    auto database = open(vaultStyleKey());
    await(database->writePreference("appearance", "dark"));
    EXPECT_EQ(journalMode(*database), "wal");
    const int version = await(database->transaction<int>({}, [](AppDatabaseStatements& statements) {
        return statements.connection().userVersion();
    }));
    EXPECT_EQ(version, 5);
    EXPECT_EQ(QFileInfo(path()).fileName(), "nembra_kolvane.sqlite");
    // Looked at while the database is open, since SQLite normally removes the log file when the
    // last connection closes.
    EXPECT_TRUE(QFileInfo::exists(path() + "-wal"));
    // Closing also brings the log into the main file, so the bytes read next include the
    // preference. Read earlier, they might lack its name merely because it was still in the log.
    database.reset();

    const QByteArray bytes = testing::fileBytes(path());
    ASSERT_FALSE(bytes.isEmpty());
    // A plain SQLite file begins with this text. With its pages encrypted, neither that header nor
    // the preference's name can be found.
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
    EXPECT_FALSE(bytes.contains("appearance"));

    auto reopened = open(vaultStyleKey());
    EXPECT_EQ(await(reopened->readPreference("appearance")), std::optional<QString>("dark"));
}

TEST_F(EncryptedDatabaseTest, AWrongKeyOrAFileThatIsNoDatabaseFailsAsNotReadableAndChangesNothing) {
    // The temporary database is destroyed at the end of this statement, so the file is closed
    // before its bytes are taken for comparison.
    await(open(vaultStyleKey('a'))->writePreference("appearance", "dark"));
    const QByteArray before = testing::fileBytes(path());

    auto wrong = open(vaultStyleKey('b'));
    EXPECT_THROW(await(wrong->readPreference("appearance")), DatabaseNotReadableError);
    // A later statement tries the opening again and fails the same way.
    EXPECT_THROW(await(wrong->currentSession()), DatabaseNotReadableError);
    // Closed before the comparison, so that a write made on closing would be noticed too.
    wrong.reset();
    EXPECT_EQ(testing::fileBytes(path()), before);

    QFile garbage(path());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();
    // A log left over from the earlier database goes as well, so that only the garbage in the main
    // file decides the outcome.
    QFile::remove(path() + "-wal");
    QFile::remove(path() + "-shm");
    EXPECT_THROW(await(open(vaultStyleKey('a'))->open()), DatabaseNotReadableError);
}

TEST_F(EncryptedDatabaseTest, AMissingDataFolderIsMadeOnFirstUse) {
    // Neither first nor run exists yet, so making only the last folder would not be enough.
    const QString nested = folder.filePath("first/run");
    AppDatabase database(openEncryptedDatabase(vaultStyleKey(), nested), time);
    await(database.open());
    EXPECT_TRUE(QFileInfo::exists(databaseFilePath(nested)));
}

TEST_F(EncryptedDatabaseTest, AFileThatCannotBeOpenedSaysWhereAndWhatToDo) {
    // A folder where the file should be: the engine cannot open it, whoever runs the test.
    ASSERT_TRUE(QDir(folder.path()).mkdir(kDatabaseFileName));
    try {
        await(open(vaultStyleKey())->open());
        ADD_FAILURE() << "the database opened";
    } catch (const DatabaseOpenError& error) {
        EXPECT_EQ(error.primaryCode(), 14);  // SQLITE_CANTOPEN
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  "Nembra could not open its local database in " + folder.path() +
                      ". Check that this folder exists and that you may write to it, then try "
                      "again.");
        // The engine's own wording is kept apart from the message above, which names the folder
        // and what to do.
        EXPECT_EQ(error.engineText(), "unable to open database file");
    }
}

TEST_F(EncryptedDatabaseTest, TheDataFolderAndTheDatabaseFilesAreTheUsersAlone) {
    // As an earlier version left them: a folder and a database others could read.
    const QString data = folder.filePath("data");
    ASSERT_TRUE(QDir().mkpath(data));
    // Qt's permission flags take one hex digit each for owner, user, group and others. 0x7755 lets
    // group and others list and enter the folder, and 0x6644 below lets them read the file.
    ASSERT_TRUE(QFile::setPermissions(data, QFileDevice::Permissions(0x7755)));
    {
        AppDatabase database(openEncryptedDatabase(vaultStyleKey(), data), time);
        await(database.writePreference("appearance", "dark"));
    }
    const QString fresh = folder.filePath("fresh");
    AppDatabase database(openEncryptedDatabase(vaultStyleKey(), fresh), time);
    await(database.writePreference("appearance", "dark"));
    ASSERT_TRUE(QFile::setPermissions(databaseFilePath(data), QFileDevice::Permissions(0x6644)));
    // This database and the fresh one stay open to the end of the test, because the loop below
    // needs their -wal and -shm files to exist.
    AppDatabase reopened(openEncryptedDatabase(vaultStyleKey(), data), time);
    await(reopened.writePreference("appearance", "light"));

    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString& place : {data, fresh}) {
        SCOPED_TRACE(place.toStdString());
        // The mask drops the owner's bits, so zero means that group and others have no access at
        // all.
        EXPECT_EQ(QFileInfo(place).permissions() & others, 0);
        for (const QString& file : {databaseFilePath(place), databaseFilePath(place) + "-wal",
                                    databaseFilePath(place) + "-shm"}) {
            ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
            EXPECT_EQ(QFileInfo(file).permissions() & others, 0) << file.toStdString();
        }
    }
}

TEST_F(EncryptedDatabaseTest, AnEmptyKeyFailsAtOnceAndMakesNoFile) {
    // There is no await here: the error has to come from building the database, before any
    // statement is run.
    const std::string failure = testing::failureOf([&] { open(QString()); });
    EXPECT_EQ(failure, "The database encryption key is missing.");
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST_F(EncryptedDatabaseTest,
       AnEngineWithoutPageEncryptionFailsTheFirstStatementAndCreatesNoTable) {
    auto database = open(vaultStyleKey(),
                         [](SqlConnection&) -> std::optional<QString> { return std::nullopt; });
    const std::string failure =
        testing::failureOf([&] { await(database->readPreference("appearance")); });
    EXPECT_EQ(failure, "Encrypted SQLite engine is not available.");
    database.reset();

    // Opens the same file directly, without AppDatabase and its setup. No tables, version 0 and
    // journal mode "delete" are what SQLite gives a new database, so the failed opening left no
    // mark.
    SqlConnection plain;
    plain.open(path());
    // The key has to be set before the first read, or an encrypted file could not be understood.
    plain.key(engineKeyFor(vaultStyleKey()));
    EXPECT_TRUE(plain.select("SELECT name FROM sqlite_master;").empty());
    EXPECT_EQ(plain.userVersion(), 0);
    EXPECT_EQ(plain.select("PRAGMA journal_mode;").front().text("journal_mode"), "delete");
}

TEST(EngineKeyTest, TheVaultsKeyBecomesARawKeyAndOtherTextsStayPassphrases) {
    // 32 bytes make 43 characters of base64url without padding. They come back as 64 hex digits
    // between x' and ', while text that does not fit this pattern is returned unchanged.
    const QByteArray bytes(32, '\x5a');
    const QString vaultKey = QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    EXPECT_EQ(engineKeyFor(vaultKey), "x'" + bytes.toHex() + "'");
    EXPECT_EQ(engineKeyFor("it's a passphrase"), "it's a passphrase");
    // Valid base64url, but not 32 bytes.
    EXPECT_EQ(engineKeyFor("c2hvcnQ"), "c2hvcnQ");
}

TEST_F(EncryptedDatabaseTest, APassphraseWithAQuoteOpensItsFileAndOnlyThat) {
    // The quote must survive being handed to the engine. If it were simply dropped, "its mine"
    // would open the file as well, which the last check rules out.
    await(open("it's mine")->writePreference("k", "v"));
    EXPECT_EQ(await(open("it's mine")->readPreference("k")), std::optional<QString>("v"));
    EXPECT_THROW(await(open("its mine")->readPreference("k")), DatabaseNotReadableError);
}

}  // namespace
}  // namespace nembra
