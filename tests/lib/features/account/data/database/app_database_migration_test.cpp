/*
 * Writes encrypted database files in the shape older schema versions left them, lets AppDatabase
 * open them, and compares the outcome with the tables AppDatabaseSchema declares. The order of
 * calls matters: makeFixture writes an old file when one is wanted, openAsApplication creates or
 * upgrades it, and only then is there a raw connection for the checks to read through. The failing
 * upgrade goes round openAsApplication, because there the open itself has to throw. Folder and key
 * belong to the fixture, so the old writer, the application and the checks reach the same file.
 */
#include "lib/features/account/data/database/app_database_migration.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "lib/core/storage/encrypted_database.h"
#include "lib/features/account/data/database/app_database.h"
#include "lib/features/account/data/database/app_database_schema.h"
#include "support/database_test_support.h"
#include "support/fake_time.h"

namespace nembra {
namespace {

using testing::await;

// The tables as the first version of the application created them.
const char* const kVersion1[] = {
    "CREATE TABLE IF NOT EXISTS \"sessions\" (\"account_id\" TEXT NOT NULL, \"user_id\" TEXT NOT "
    "NULL, \"account_name\" TEXT NOT NULL, \"username\" TEXT NOT NULL, \"first_name\" TEXT NOT "
    "NULL DEFAULT '', \"last_name\" TEXT NOT NULL DEFAULT '', \"is_admin\" INTEGER NOT NULL "
    "DEFAULT 0 CHECK (\"is_admin\" IN (0, 1)), \"dnd_enabled\" INTEGER NOT NULL DEFAULT 0 CHECK "
    "(\"dnd_enabled\" IN (0, 1)), \"is_agent\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_agent\" IN "
    "(0, 1)), \"queue_status\" TEXT NOT NULL DEFAULT 'not_logged_in', \"caller_id_number\" TEXT "
    "NULL, \"caller_id_options_json\" TEXT NOT NULL DEFAULT '[]', \"realm\" TEXT NULL, "
    "\"presence_id\" TEXT NULL, \"voicemail_box_id\" TEXT NULL, \"last_synced_at\" INTEGER NOT "
    "NULL, PRIMARY KEY (\"account_id\"));",
    "CREATE TABLE IF NOT EXISTS \"contact_rows\" (\"id\" TEXT NOT NULL, \"account_id\" TEXT NOT "
    "NULL, \"name\" TEXT NOT NULL, \"extension\" TEXT NOT NULL DEFAULT '', \"is_favorite\" "
    "INTEGER NOT NULL DEFAULT 0 CHECK (\"is_favorite\" IN (0, 1)), \"is_hidden\" INTEGER NOT "
    "NULL DEFAULT 0 CHECK (\"is_hidden\" IN (0, 1)), \"last_synced_at\" INTEGER NOT NULL, "
    "PRIMARY KEY (\"account_id\", \"id\"));",
    "CREATE TABLE IF NOT EXISTS \"device_rows\" (\"id\" TEXT NOT NULL, \"account_id\" TEXT NOT "
    "NULL, \"name\" TEXT NOT NULL, \"username\" TEXT NOT NULL DEFAULT '', \"is_in_use\" INTEGER "
    "NOT NULL DEFAULT 0 CHECK (\"is_in_use\" IN (0, 1)), \"is_selected\" INTEGER NOT NULL "
    "DEFAULT 0 CHECK (\"is_selected\" IN (0, 1)), \"last_synced_at\" INTEGER NOT NULL, PRIMARY "
    "KEY (\"account_id\", \"id\"));",
    "CREATE TABLE IF NOT EXISTS \"voicemail_rows\" (\"id\" TEXT NOT NULL, \"account_id\" TEXT "
    "NOT NULL, \"mailbox_id\" TEXT NOT NULL, \"caller_name\" TEXT NOT NULL DEFAULT '', "
    "\"caller_number\" TEXT NOT NULL DEFAULT '', \"timestamp\" INTEGER NULL, \"duration_ms\" "
    "INTEGER NULL, \"folder\" TEXT NOT NULL DEFAULT 'new', \"transcript\" TEXT NOT NULL DEFAULT "
    "'', \"last_synced_at\" INTEGER NOT NULL, PRIMARY KEY (\"account_id\", \"id\"));",
    "INSERT INTO sessions (account_id, user_id, account_name, username, last_synced_at) VALUES "
    "('a1', 'u1', 'acme', 'jo', 1000);",
    "INSERT INTO contact_rows (id, account_id, name, is_favorite, last_synced_at) VALUES ('c1', "
    "'a1', 'Ann', 1, 1000);",
};

// What versions 2 to 4 added on top.
const char* const kVersion4Additions[] = {
    "CREATE TABLE IF NOT EXISTS \"app_preferences\" (\"key\" TEXT NOT NULL, \"value\" TEXT NOT "
    "NULL, \"updated_at\" INTEGER NOT NULL, PRIMARY KEY (\"key\"));",
    "CREATE TABLE IF NOT EXISTS \"call_history_rows\" (\"id\" TEXT NOT NULL, \"account_id\" TEXT "
    "NOT NULL, \"type\" TEXT NOT NULL, \"name\" TEXT NOT NULL, \"number\" TEXT NOT NULL DEFAULT "
    "'', \"ended_at\" INTEGER NOT NULL, \"duration_seconds\" INTEGER NULL, PRIMARY KEY "
    "(\"account_id\", \"id\"));",
    "ALTER TABLE \"sessions\" ADD COLUMN \"queue_session_started_at\" INTEGER NULL;",
    "INSERT INTO app_preferences (key, value, updated_at) VALUES ('appearance', 'dark', 1000);",
};

QStringList columnsOf(SqlConnection& connection, const QString& table) {
    QStringList names;
    for (const SqlRow& row : connection.select("PRAGMA table_info(\"" + table + "\");")) {
        names.append(row.text("name"));
    }
    return names;
}

// Keeps the declared order, so the result can be compared directly with columnsOf for a newly
// created file.
QStringList expectedColumns(const SqlTable& table) {
    QStringList names;
    for (const SqlColumn& column : table.columns()) {
        names.append(column.name);
    }
    return names;
}

class MigrationTest : public ::testing::Test {
protected:
    // An encrypted file as an older version left it.
    void makeFixture(int version, const std::vector<const char*>& statements) {
        SqlConnection connection;
        openAndKey(connection, databaseFilePath(folder.path()), engineKeyFor(key),
                   askEngineForCipher);
        for (const char* statement : statements) {
            connection.execute(statement);
        }
        // The stamp decides which upgrade steps run: the same statements upgrade cleanly when
        // stamped 4 and fail when stamped 3.
        connection.setUserVersion(version);
    }

    // Opens the file as the application does, then reads it back directly.
    void openAsApplication() {
        AppDatabase database(openEncryptedDatabase(key, folder.path()), time);
        // A version 1 file has no app_preferences table, so this read can only answer once the
        // upgrade has run. No fixture writes the key, hence the empty result.
        EXPECT_EQ(await(database.readPreference("never-written")), std::nullopt);
        // The application's connection is closed first, so that the next one reads what was left
        // in the file.
        database.close();
        inspect.emplace();
        openAndKey(*inspect, databaseFilePath(folder.path()), engineKeyFor(key),
                   askEngineForCipher);
    }

    // SQLite adds a row to sqlite_master for each table it creates, so with no table dropped the
    // rowid order is the order of creation.
    QStringList tables() {
        QStringList names;
        for (const SqlRow& row : inspect->select(
                 "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid;")) {
            names.append(row.text("name"));
        }
        return names;
    }

    // Added columns sit at the end of their table, so only a new file has the declared order.
    void expectCurrentSchema(bool inDeclaredOrder) {
        // Both a new file and a successfully upgraded one must end at this version.
        EXPECT_EQ(inspect->userVersion(), 5);
        for (const SqlTable* table : AppDatabaseSchema::tables().inCreationOrder()) {
            QStringList actual = columnsOf(*inspect, table->name());
            QStringList expected = expectedColumns(*table);
            // Sorting both lists drops the order from the comparison but still shows a missing,
            // extra or misnamed column.
            if (!inDeclaredOrder) {
                actual.sort();
                expected.sort();
            }
            EXPECT_EQ(actual, expected) << table->name().toStdString();
        }
    }

    QString key = testing::vaultStyleKey();
    QTemporaryDir folder;
    testing::FakeTime time;
    // Empty until the application has finished with the file. It is declared after the folder and
    // so destroyed before it, which ends the connection before the directory is removed.
    std::optional<SqlConnection> inspect;
};

// Without a fixture the folder is empty, so opening creates the file from the declared tables
// instead of altering old ones.
TEST_F(MigrationTest, ANewFileGetsEveryTableInOrder) {
    openAsApplication();
    EXPECT_EQ(tables(), QStringList({"sessions", "contact_rows", "device_rows", "voicemail_rows",
                                     "app_preferences", "call_history_rows"}));
    expectCurrentSchema(true);
}

TEST_F(MigrationTest, AVersionOneFileGainsEachLaterStepAndKeepsItsRows) {
    // The two pointers cannot be elements of the vector, so the braces choose the range
    // constructor and copy all six statements.
    makeFixture(1, {std::begin(kVersion1), std::end(kVersion1)});
    openAsApplication();
    expectCurrentSchema(false);
    // ALTER TABLE can only append a column, so the upgraded one has to be the last in its table.
    EXPECT_EQ(columnsOf(*inspect, "sessions").last(), "queue_session_started_at");
    EXPECT_EQ(columnsOf(*inspect, "contact_rows").last(), "email");
    // The new tables come after the old ones, preferences before call history.
    EXPECT_EQ(tables().mid(4), QStringList({"app_preferences", "call_history_rows"}));
    // The row was inserted before the email column existed. It must keep its name and favourite
    // mark and read the new column as an empty text.
    const SqlRow contact = inspect->select("SELECT * FROM contact_rows;").at(0);
    EXPECT_EQ(contact.text("name"), "Ann");
    EXPECT_EQ(contact.text("email"), "");
    EXPECT_TRUE(contact.truth("is_favorite"));
    const SqlRow session = inspect->select("SELECT * FROM sessions;").at(0);
    // The column is nullable and has no default, so a session from before the upgrade holds NULL
    // there.
    EXPECT_TRUE(isNull(*session.find("queue_session_started_at")));
    EXPECT_EQ(session.text("account_name"), "acme");
}

TEST_F(MigrationTest, AVersionFourFileGainsTheEmailColumnUnlessItHasItAlready) {
    for (const bool hasEmail : {false, true}) {
        SCOPED_TRACE(hasEmail ? "with email" : "without email");
        QTemporaryDir fresh;
        // The fixture gets an empty directory for this pass, and the previous one is removed when
        // fresh goes out of scope.
        folder.swap(fresh);
        std::vector<const char*> statements(std::begin(kVersion1), std::end(kVersion1));
        // The additions have to follow the version 1 statements, because one of them alters the
        // sessions table.
        statements.insert(statements.end(), std::begin(kVersion4Additions),
                          std::end(kVersion4Additions));
        // SQLite refuses to add a column that exists, so in this case the upgrade has to notice
        // the column and skip its ALTER.
        if (hasEmail) {
            statements.push_back(
                "ALTER TABLE \"contact_rows\" ADD COLUMN \"email\" TEXT NOT NULL DEFAULT '';");
        }
        makeFixture(4, statements);
        openAsApplication();
        expectCurrentSchema(false);
        EXPECT_EQ(inspect->select("SELECT value FROM app_preferences;").at(0).text("value"),
                  "dark");
        // Ends the connection to this pass's file before the next pass swaps the directory away.
        inspect.reset();
    }
}

TEST_F(MigrationTest, AFailingUpgradeLeavesTheFileAtItsOldVersion) {
    // A version-3 file that, against its version, has the column version 4 adds: the ALTER
    // fails, and nothing of the upgrade may stay behind.
    std::vector<const char*> statements(std::begin(kVersion1), std::end(kVersion1));
    statements.insert(statements.end(), std::begin(kVersion4Additions),
                      std::end(kVersion4Additions));
    makeFixture(3, statements);
    {
        AppDatabase database(openEncryptedDatabase(key, folder.path()), time);
        // Opening is awaited directly here, so the upgrade's own error reaches the test without a
        // query in between.
        EXPECT_THROW(await(database.open()), SqlError);
    }
    // A raw connection reads the file as it is; opening it through AppDatabase would start the
    // upgrade again.
    inspect.emplace();
    openAndKey(*inspect, databaseFilePath(folder.path()), engineKeyFor(key), askEngineForCipher);
    // Version and columns are checked together, since a raised version without its columns would
    // make later opens skip the missing steps.
    EXPECT_EQ(inspect->userVersion(), 3);
    EXPECT_EQ(columnsOf(*inspect, "contact_rows").count("email"), 0);
}

}  // namespace
}  // namespace nembra
