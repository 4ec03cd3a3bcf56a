/*
 * Creates or upgrades the tables according to the user version the file carries. That number is
 * read and written in the same transaction as the tables, so the two change together. Table and
 * column definitions come from AppDatabaseSchema.
 */
#include "lib/features/account/data/database/app_database_migration.h"

#include "lib/features/account/data/database/app_database_schema.h"

namespace nembra {

namespace {

bool hasColumn(SqlConnection& connection, const QString& table, const QString& column) {
    // table_info takes its table as a name, not a bound value; the name is one of ours.
    const SqlRows rows =
        connection.select(QStringLiteral("PRAGMA table_info(%1);").arg(quotedIdentifier(table)));
    for (const SqlRow& row : rows) {
        if (row.optionalText(QStringLiteral("name")) == column) {
            return true;
        }
    }
    return false;
}

}  // namespace

void createAppDatabaseTables(SqlConnection& connection) {
    for (const SqlTable* table : AppDatabaseSchema::tables().inCreationOrder()) {
        connection.execute(table->createStatement());
    }
}

// Each step tests `from` on its own, so the steps add up: version 2 skips the first and goes on to
// the other three. Created tables get today's columns, so a column added later to either one needs
// the hasColumn guard.
void upgradeAppDatabase(SqlConnection& connection, int from) {
    const AppDatabaseSchema& schema = AppDatabaseSchema::tables();
    if (from < 2) {
        connection.execute(schema.appPreferences.createStatement());
    }
    if (from < 3) {
        connection.execute(schema.callHistoryRows.createStatement());
    }
    if (from < 4) {
        connection.execute(
            schema.sessions.addColumnStatement(QStringLiteral("queue_session_started_at")));
    }
    // SQLite refuses to add a column that is already there, hence the look at the table first.
    if (from < 5 && !hasColumn(connection, schema.contactRows.name(), QStringLiteral("email"))) {
        connection.execute(schema.contactRows.addColumnStatement(QStringLiteral("email")));
    }
}

void migrateAppDatabase(SqlConnection& connection) {
    connection.transaction([&] {
        const int version = connection.userVersion();
        if (version == AppDatabaseSchema::kVersion) {
            return;
        }
        if (version == 0) {
            createAppDatabaseTables(connection);
        } else {
            upgradeAppDatabase(connection, version);
        }
        connection.setUserVersion(AppDatabaseSchema::kVersion);
    });
}

}  // namespace nembra
