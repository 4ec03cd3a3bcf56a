/*
 * Exercises the app database's table descriptions against a real in-memory engine instead of a
 * mock. The fixture migrates an empty database before each test; tests then write through a
 * table's insert calls and read back with plain SQL, so the expectations see what the engine
 * stored. Bad writes are stopped at two levels: the table's own check reports a schema violation
 * before SQL runs, and the engine's key and CHECK constraints surface as SqlError. The last tests
 * cover reading typed values out of a row and turning times into whole seconds.
 */
#include "lib/core/storage/sql_table.h"

#include <gtest/gtest.h>

#include "lib/core/storage/sql_errors.h"
#include "lib/features/account/data/database/app_database_migration.h"
#include "lib/features/account/data/database/app_database_schema.h"
#include "support/database_test_support.h"

namespace nembra {
namespace {

using testing::failureOf;

class SqlTableTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each one starts from its own
    // private database. The connection must be open before the migration runs, since the migration
    // creates the tables in it.
    void SetUp() override {
        connection.open(QStringLiteral(":memory:"));
        migrateAppDatabase(connection);
    }

    const AppDatabaseSchema& schema = AppDatabaseSchema::tables();
    SqlConnection connection;
};

TEST_F(SqlTableTest, WritesTheCreateStatementOfATable) {
    EXPECT_EQ(schema.appPreferences.createStatement(),
              "CREATE TABLE IF NOT EXISTS \"app_preferences\" (\"key\" TEXT NOT NULL, \"value\" "
              "TEXT NOT NULL, \"updated_at\" INTEGER NOT NULL, PRIMARY KEY (\"key\"));");
    // Existing rows need a value for a new NOT NULL column, so the statement carries a default.
    // The nullable column further down needs none and is added as plain NULL.
    EXPECT_EQ(schema.contactRows.addColumnStatement("email"),
              "ALTER TABLE \"contact_rows\" ADD COLUMN \"email\" TEXT NOT NULL DEFAULT '';");
    EXPECT_EQ(schema.sessions.column("is_admin").definition(),
              "\"is_admin\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_admin\" IN (0, 1))");
    EXPECT_EQ(schema.sessions.addColumnStatement("queue_session_started_at"),
              "ALTER TABLE \"sessions\" ADD COLUMN \"queue_session_started_at\" INTEGER NULL;");
}

TEST_F(SqlTableTest, ASessionWithOnlyItsRequiredValuesTakesTheDefaults) {
    // These five values are the ones without a default or a NULL to fall back on; leaving one out
    // would be refused as a missing required value.
    schema.sessions.insert(connection, {{"account_id", QString("a1")},
                                        {"user_id", QString("u1")},
                                        {"account_name", QString("acme")},
                                        {"username", QString("jo")},
                                        {"last_synced_at", qint64{100}}});
    const SqlRows rows = connection.select("SELECT * FROM \"sessions\";");
    ASSERT_EQ(rows.size(), 1u);
    const SqlRow& row = rows.front();
    EXPECT_EQ(row.text("first_name"), "");
    EXPECT_EQ(row.text("last_name"), "");
    for (const char* flag : {"is_admin", "dnd_enabled", "is_agent"}) {
        EXPECT_EQ(row.integer(flag), 0) << flag;
    }
    EXPECT_EQ(row.text("queue_status"), "not_logged_in");
    EXPECT_EQ(row.text("caller_id_options_json"), "[]");
    for (const char* column : {"queue_session_started_at", "caller_id_number", "realm",
                               "presence_id", "voicemail_box_id"}) {
        // NULL and an empty text are different results here: the name columns above come back as
        // "", while these optional ones stay NULL.
        EXPECT_TRUE(isNull(*row.find(column))) << column;
    }
}

TEST_F(SqlTableTest, RefusesWritesThatBreakTheSchemaBeforeAnySqlRuns) {
    // One row of the table-driven test. The isInsert flag matters because an insert must supply
    // each required column, whereas an update may name just the columns it changes.
    struct Case {
        const char* what;
        const SqlTable* table;
        SqlColumnValues values;
        bool isInsert;
        const char* reported;  // empty: the write passes
    };
    const std::vector<Case> cases{
        {"contact without name",
         &schema.contactRows,
         {{"id", QString("c1")}, {"account_id", QString("a1")}, {"last_synced_at", qint64{1}}},
         true,
         "name: a required value is missing"},
        {"update of one flag", &schema.contactRows, {{"is_favorite", qint64{1}}}, false, ""},
        {"NULL into NOT NULL",
         &schema.deviceRows,
         {{"id", QString("d1")},
          {"account_id", QString("a1")},
          {"name", SqlValue()},
          {"last_synced_at", qint64{1}}},
         true,
         "name: takes no NULL"},
        {"NULL into a NULL-able column",
         &schema.sessions,
         {{"account_id", QString("a1")},
          {"user_id", QString("u1")},
          {"account_name", QString("acme")},
          {"username", QString("jo")},
          {"caller_id_number", SqlValue()},
          {"last_synced_at", qint64{1}}},
         true,
         ""},
        {"unknown column",
         &schema.appPreferences,
         {{"colour", QString("red")}},
         false,
         "no column \"colour\""},
    };
    for (const Case& c : cases) {
        // The check takes no connection, so a refusal here cannot come from the engine. The helper
        // turns a thrown error into its message and gives an empty string when nothing was thrown.
        const std::string failure = failureOf([&] { c.table->check(c.values, c.isInsert); });
        if (std::string(c.reported).empty()) {
            EXPECT_EQ(failure, "") << c.what;
        } else {
            EXPECT_NE(failure.find(c.reported), std::string::npos) << c.what << ": " << failure;
        }
    }
    // Relies on the contact without a name staying the first case. The same values now go through
    // insert, and the empty table afterwards shows that the refusal came before a row was written.
    EXPECT_THROW(schema.contactRows.insert(connection, cases[0].values), SchemaViolationError);
    EXPECT_TRUE(connection.select("SELECT * FROM \"contact_rows\";").empty());
}

TEST_F(SqlTableTest, InsertOrUpdateKeepsOneRowPerKeyAndPlainInsertsRefuseDuplicates) {
    // The key is fixed to "k", so calls differ only in value and time and collide on the primary
    // key.
    const auto preference = [](const char* value, qint64 at) {
        return SqlColumnValues{
            {"key", QString("k")}, {"value", QString(value)}, {"updated_at", at}};
    };
    // The second call finds "k" already present and replaces both value and time, leaving one row
    // with "two" and 2. A plain insert of "three" on that same key is an engine error instead.
    schema.appPreferences.insertOrUpdate(connection, preference("one", 1));
    schema.appPreferences.insertOrUpdate(connection, preference("two", 2));
    const SqlRows rows = connection.select("SELECT * FROM \"app_preferences\";");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().text("value"), "two");
    EXPECT_EQ(rows.front().integer("updated_at"), 2);
    EXPECT_THROW(schema.appPreferences.insert(connection, preference("three", 3)), SqlError);

    // Rows of different accounts may share an id.
    for (const char* account : {"a1", "a2"}) {
        // Only the account changes between the two rounds, so two stored rows show that the key
        // spans account and id together.
        schema.callHistoryRows.insert(connection, {{"id", QString("call")},
                                                   {"account_id", QString(account)},
                                                   {"type", QString("missed")},
                                                   {"name", QString()},
                                                   {"ended_at", qint64{5}}});
    }
    EXPECT_EQ(connection.select("SELECT * FROM \"call_history_rows\";").size(), 2u);
}

TEST_F(SqlTableTest, TheEngineRefusesATruthValueOtherThanZeroOrOne) {
    // Raw SQL goes past the table's own check, which leaves the CHECK constraint on the flag
    // column as the guard that rejects the 2.
    EXPECT_THROW(connection.execute("INSERT INTO \"device_rows\" (\"id\", \"account_id\", "
                                    "\"name\", \"is_selected\", \"last_synced_at\") VALUES "
                                    "('d', 'a', 'n', 2, 1);"),
                 SqlError);
}

TEST_F(SqlTableTest, AFailedTransactionLeavesNothingBehindAndNestedOnesRollBackAlone) {
    // Uses the plain insert on purpose: putting the same key twice has to fail.
    const auto put = [&](const char* key) {
        schema.appPreferences.insert(
            connection,
            {{"key", QString(key)}, {"value", QString("v")}, {"updated_at", qint64{1}}});
    };
    // The first put succeeds and the second hits the duplicate key. The error leaves the
    // transaction body, which also undoes the first row.
    EXPECT_THROW(connection.transaction([&] {
        put("first");
        put("first");
    }),
                 SqlError);
    EXPECT_TRUE(connection.select("SELECT * FROM \"app_preferences\";").empty());

    // The inner error is caught inside the outer body, so the outer transaction ends normally and
    // commits. "inner" is undone on its own and "outer" stays.
    connection.transaction([&] {
        put("outer");
        EXPECT_THROW(connection.transaction([&] {
            put("inner");
            throw std::runtime_error("inner fails");
        }),
                     std::runtime_error);
    });
    const SqlRows rows = connection.select("SELECT \"key\" FROM \"app_preferences\";");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().text("key"), "outer");
}

TEST_F(SqlTableTest, RowMappingFailsOnNullInARequiredColumn) {
    // Selecting constants yields a row with a NULL and an integer without needing a table.
    const SqlRows rows = connection.select("SELECT NULL AS \"name\", 7 AS \"count\";");
    ASSERT_EQ(rows.size(), 1u);
    // Reading required text fails in three ways: the value is NULL, the column is absent, or the
    // type is wrong. The 7 is not converted to "7".
    EXPECT_THROW(rows.front().text("name"), RowMappingError);
    EXPECT_EQ(rows.front().optionalText("name"), std::nullopt);
    EXPECT_THROW(rows.front().text("absent"), RowMappingError);
    EXPECT_THROW(rows.front().text("count"), RowMappingError);
    EXPECT_EQ(rows.front().integer("count"), 7);
}

TEST(StoredSecondsTest, DropsTheFractionOfASecond) {
    EXPECT_EQ(storedSeconds(QDateTime::fromMSecsSinceEpoch(1'700'000'000'999, Qt::UTC)),
              1'700'000'000);
    // One millisecond before the epoch rounds down to second -1; cutting toward zero would give 0.
    EXPECT_EQ(storedSeconds(QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC)), -1);
    // The same instant in another zone stores the same number.
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    EXPECT_EQ(storedSeconds(utc.toTimeZone(QTimeZone("Asia/Kolkata"))), 1'700'000'000);
}

}  // namespace
}  // namespace nembra
