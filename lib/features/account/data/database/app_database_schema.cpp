/*
 * Describes the tables once, as data from which the create, add-column and insert statements are
 * made. Small builders fix each column's null and default settings, makeSchema lists the columns
 * and keys, and tables() keeps the one finished copy that migration and statements share. A
 * changed column list does not alter tables already in a file; those need a step in
 * upgradeAppDatabase and a higher kVersion.
 */
#include "lib/features/account/data/database/app_database_schema.h"

namespace nembra {

namespace {

// Column builders, so each table reads as its list of columns.
SqlColumn required(QString name, QString field, SqlColumnType type = SqlColumnType::text) {
    // Not nullable and without a default, so an insert has to supply the value.
    return SqlColumn{std::move(name), std::move(field), type, false, std::nullopt, true};
}

// `literal` is SQL text, so a text default brings its own quotes: 'new' is written with them, 0
// without.
SqlColumn withDefault(QString name, QString field, SqlColumnType type, QString literal) {
    return SqlColumn{std::move(name), std::move(field), type, false, std::move(literal), false};
}

// Two single quotes are SQL's empty string, so a column left out of an insert holds empty text
// rather than NULL.
SqlColumn emptyText(QString name, QString field) {
    return withDefault(std::move(name), std::move(field), SqlColumnType::text,
                       QStringLiteral("''"));
}

SqlColumn falseFlag(QString name, QString field) {
    return withDefault(std::move(name), std::move(field), SqlColumnType::truth,
                       QStringLiteral("0"));
}

// For values that may be absent: the row mappers read NULL in these columns as an empty optional.
SqlColumn nullable(QString name, QString field, SqlColumnType type = SqlColumnType::text) {
    return SqlColumn{std::move(name), std::move(field), type, true, std::nullopt, false};
}

AppDatabaseSchema makeSchema() {
    using T = SqlColumnType;
    // The tables fill the struct's members by position and share one type, so a swapped pair would
    // still compile; keep the header's order. The last list of each table is its key: sessions
    // hold one row per account, account_id with id lets two accounts use the same id, and
    // preferences belong to no account. The columns that upgrades add are nullable or have a
    // default, since SQLite refuses a NOT NULL column without one.
    return AppDatabaseSchema{
        SqlTable(QStringLiteral("sessions"),
                 {required("account_id", "accountId"), required("user_id", "userId"),
                  required("account_name", "accountName"), required("username", "username"),
                  emptyText("first_name", "firstName"), emptyText("last_name", "lastName"),
                  falseFlag("is_admin", "isAdmin"), falseFlag("dnd_enabled", "dndEnabled"),
                  falseFlag("is_agent", "isAgent"),
                  withDefault("queue_status", "queueStatus", T::text, "'not_logged_in'"),
                  nullable("queue_session_started_at", "queueSessionStartedAt", T::dateTime),
                  nullable("caller_id_number", "callerIdNumber"),
                  withDefault("caller_id_options_json", "callerIdOptionsJson", T::text, "'[]'"),
                  nullable("realm", "realm"), nullable("presence_id", "presenceId"),
                  nullable("voicemail_box_id", "voicemailBoxId"),
                  required("last_synced_at", "lastSyncedAt", T::dateTime)},
                 {QStringLiteral("account_id")}),
        SqlTable(
            QStringLiteral("contact_rows"),
            {required("id", "id"), required("account_id", "accountId"), required("name", "name"),
             emptyText("extension", "extension"), emptyText("email", "email"),
             falseFlag("is_favorite", "isFavorite"), falseFlag("is_hidden", "isHidden"),
             required("last_synced_at", "lastSyncedAt", T::dateTime)},
            {QStringLiteral("account_id"), QStringLiteral("id")}),
        SqlTable(QStringLiteral("device_rows"),
                 {required("id", "id"), required("account_id", "accountId"),
                  required("name", "name"), emptyText("username", "username"),
                  falseFlag("is_in_use", "isInUse"), falseFlag("is_selected", "isSelected"),
                  required("last_synced_at", "lastSyncedAt", T::dateTime)},
                 {QStringLiteral("account_id"), QStringLiteral("id")}),
        SqlTable(QStringLiteral("voicemail_rows"),
                 {required("id", "id"), required("account_id", "accountId"),
                  required("mailbox_id", "mailboxId"), emptyText("caller_name", "callerName"),
                  emptyText("caller_number", "callerNumber"),
                  nullable("timestamp", "timestamp", T::integer),
                  nullable("duration_ms", "durationMs", T::integer),
                  withDefault("folder", "folder", T::text, "'new'"),
                  emptyText("transcript", "transcript"),
                  required("last_synced_at", "lastSyncedAt", T::dateTime)},
                 {QStringLiteral("account_id"), QStringLiteral("id")}),
        SqlTable(QStringLiteral("app_preferences"),
                 {required("key", "key"), required("value", "value"),
                  required("updated_at", "updatedAt", T::dateTime)},
                 {QStringLiteral("key")}),
        SqlTable(QStringLiteral("call_history_rows"),
                 {required("id", "id"), required("account_id", "accountId"),
                  required("type", "type"), required("name", "name"), emptyText("number", "number"),
                  required("ended_at", "endedAt", T::dateTime),
                  nullable("duration_seconds", "durationSeconds", T::integer)},
                 {QStringLiteral("account_id"), QStringLiteral("id")}),
    };
}

}  // namespace

// The static is built once even if two threads arrive together, and it lives until the program
// ends, so pointers to its tables may be kept.
const AppDatabaseSchema& AppDatabaseSchema::tables() {
    // Immutable after its first use; built on demand so no table list is made before main.
    static const AppDatabaseSchema schema = makeSchema();
    return schema;
}

std::vector<const SqlTable*> AppDatabaseSchema::inCreationOrder() const {
    // Points into this object and copies nothing. A table left out of this list would not be
    // created in a new file.
    return {&sessions,      &contactRows,    &deviceRows,
            &voicemailRows, &appPreferences, &callHistoryRows};
}

}  // namespace nembra
