/*
 * Runs the database's reads and writes on one open connection. Record reads pass their rows to the
 * row mappers; writes turn records into named column values for the schema's tables, or run SQL
 * written out here with the values bound. Methods that need several statements wrap them in a
 * transaction, and may themselves be called within a larger one through AppDatabase::transaction.
 * The time and zone are fixed at construction, so the sync stamps written through one object are
 * equal.
 */
#include "lib/features/account/data/database/app_database_statements.h"

#include <QHash>

#include "lib/features/account/data/database/app_database_rows.h"
#include "lib/features/account/data/database/app_database_schema.h"

namespace nembra {

namespace {

const AppDatabaseSchema& schema() {
    return AppDatabaseSchema::tables();
}

// An integer and not a bool, to match the columns' default of 0 and the `is_selected = 1` test in
// replaceDevices.
SqlValue truthValue(bool value) {
    return qint64{value ? 1 : 0};
}

// An absent text becomes NULL; an empty one stays a text, so the two read back differently.
SqlValue optionalText(const std::optional<QString>& text) {
    return text ? SqlValue(*text) : SqlValue();
}

SqlValue optionalInteger(const std::optional<qint64>& value) {
    return value ? SqlValue(*value) : SqlValue();
}

SqlValue optionalTime(const std::optional<QDateTime>& time) {
    return time ? SqlValue(storedSeconds(*time)) : SqlValue();
}

// Takes a plain function, so it fits only mappers that need the row alone. recentCallFromRow also
// needs the time and zone, which is why callHistory has its own loop.
template <class Record>
QList<Record> mapRows(const SqlRows& rows, Record (*map)(const SqlRow&)) {
    QList<Record> records;
    records.reserve(static_cast<qsizetype>(rows.size()));
    for (const SqlRow& row : rows) {
        records.append(map(row));
    }
    return records;
}

}  // namespace

// Keeps a reference to the connection, which has to outlive this object. AppDatabase::transaction
// reads the clock when it is called, so work that waits in the queue still bears the earlier time.
AppDatabaseStatements::AppDatabaseStatements(SqlConnection& connection, QDateTime now,
                                             QTimeZone zone)
    : connection_(connection), now_(std::move(now)), zone_(std::move(zone)) {}

// Newest first. now_ decides which calls read as "Today", so a list made before midnight keeps its
// wording until it is read again.
QList<RecentCall> AppDatabaseStatements::callHistory(const QString& accountId) {
    const SqlRows rows = connection_.select(
        QStringLiteral("SELECT * FROM \"call_history_rows\" WHERE \"account_id\" = ? "
                       "ORDER BY \"ended_at\" DESC;"),
        {accountId});
    QList<RecentCall> calls;
    for (const SqlRow& row : rows) {
        calls.append(recentCallFromRow(row, now_, zone_));
    }
    return calls;
}

QList<Contact> AppDatabaseStatements::contacts(const QString& accountId) {
    return mapRows(connection_.select(QStringLiteral("SELECT * FROM \"contact_rows\" WHERE "
                                                     "\"account_id\" = ? ORDER BY \"name\" ASC;"),
                                      {accountId}),
                   &contactFromRow);
}

QList<UserDevice> AppDatabaseStatements::devices(const QString& accountId) {
    return mapRows(connection_.select(QStringLiteral("SELECT * FROM \"device_rows\" WHERE "
                                                     "\"account_id\" = ? ORDER BY \"name\" ASC;"),
                                      {accountId}),
                   &deviceFromRow);
}

// SQLite sorts NULL below every number, so in this descending order messages without a timestamp
// come last.
QList<VoicemailMessage> AppDatabaseStatements::voicemails(const QString& accountId) {
    return mapRows(
        connection_.select(QStringLiteral("SELECT * FROM \"voicemail_rows\" WHERE \"account_id\" = "
                                          "? ORDER BY \"timestamp\" DESC;"),
                           {accountId}),
        &voicemailFromRow);
}

std::optional<UserSession> AppDatabaseStatements::currentSession() {
    // At most one row in normal use; should a sign-out's clearing not have run, the newest wins.
    const SqlRows rows = connection_.select(
        QStringLiteral("SELECT * FROM \"sessions\" ORDER BY \"last_synced_at\" DESC LIMIT 1;"));
    if (rows.empty()) {
        return std::nullopt;
    }
    return sessionFromRow(rows.front(), zone_);
}

// Keyed by account, so saving again updates the same row. Every column is named, so an optional
// that is now absent overwrites the old value with NULL. Rows of other accounts stay; the fresh
// last_synced_at is what makes currentSession choose this one.
void AppDatabaseStatements::saveSession(const UserSession& session) {
    schema().sessions.insertOrUpdate(
        connection_,
        {
            {QStringLiteral("account_id"), session.accountId()},
            {QStringLiteral("user_id"), session.userId()},
            {QStringLiteral("account_name"), session.accountName()},
            {QStringLiteral("username"), session.username()},
            {QStringLiteral("first_name"), session.firstName()},
            {QStringLiteral("last_name"), session.lastName()},
            {QStringLiteral("is_admin"), truthValue(session.isAdmin())},
            {QStringLiteral("dnd_enabled"), truthValue(session.dndEnabled())},
            {QStringLiteral("is_agent"), truthValue(session.isAgent())},
            {QStringLiteral("queue_status"), session.queueStatus()},
            {QStringLiteral("queue_session_started_at"),
             optionalTime(session.queueSessionStartedAt())},
            {QStringLiteral("caller_id_number"), optionalText(session.callerIdNumber())},
            {QStringLiteral("caller_id_options_json"), encodeStringList(session.callerIdOptions())},
            {QStringLiteral("realm"), optionalText(session.realm())},
            {QStringLiteral("presence_id"), optionalText(session.presenceId())},
            {QStringLiteral("voicemail_box_id"), optionalText(session.voicemailBoxId())},
            {QStringLiteral("last_synced_at"), storedSeconds(now_)},
        });
}

// Swaps the account's contacts for the given list but keeps the favourite and hidden marks already
// in the file. One transaction covers the read, the delete and the insert, so a failure in between
// brings back the old contacts and their marks.
void AppDatabaseStatements::replaceContacts(const QString& accountId,
                                            const QList<Contact>& contacts) {
    connection_.transaction([&] {
        struct Marks {
            bool isFavorite;
            bool isHidden;
        };
        // Has to be filled before the delete below, which removes the stored marks.
        QHash<QString, Marks> previous;
        for (const SqlRow& row :
             connection_.select(QStringLiteral("SELECT \"id\", \"is_favorite\", \"is_hidden\" FROM "
                                               "\"contact_rows\" WHERE \"account_id\" = ?;"),
                                {accountId})) {
            previous.insert(row.text(QStringLiteral("id")),
                            Marks{row.truth(QStringLiteral("is_favorite")),
                                  row.truth(QStringLiteral("is_hidden"))});
        }
        connection_.execute(
            QStringLiteral("DELETE FROM \"contact_rows\" WHERE \"account_id\" = ?;"), {accountId});
        std::vector<SqlColumnValues> rows;
        for (const Contact& contact : contacts) {
            // Stored marks win over incoming ones: a contact stored as favourite and arriving with
            // false stays favourite. An id not stored before takes its own flags, and one absent
            // from the new list loses its marks with its row.
            const Marks marks =
                previous.value(contact.id(), Marks{contact.isFavorite(), contact.isHidden()});
            rows.push_back({
                {QStringLiteral("id"), contact.id()},
                {QStringLiteral("account_id"), accountId},
                {QStringLiteral("name"), contact.name()},
                {QStringLiteral("extension"), contact.extension()},
                {QStringLiteral("email"), contact.email()},
                {QStringLiteral("is_favorite"), truthValue(marks.isFavorite)},
                {QStringLiteral("is_hidden"), truthValue(marks.isHidden)},
                {QStringLiteral("last_synced_at"), storedSeconds(now_)},
            });
        }
        schema().contactRows.insertBatch(connection_, rows);
    });
}

void AppDatabaseStatements::replaceDevices(const QString& accountId,
                                           const QList<UserDevice>& devices) {
    connection_.transaction([&] {
        // Read before the delete, or the choice made by selectDevice would be lost with the rows.
        const SqlRows selected = connection_.select(
            QStringLiteral("SELECT \"id\" FROM \"device_rows\" WHERE \"account_id\" = ? AND "
                           "\"is_selected\" = 1 LIMIT 1;"),
            {accountId});
        const std::optional<QString> selectedId =
            selected.empty() ? std::nullopt
                             : std::optional(selected.front().text(QStringLiteral("id")));
        connection_.execute(QStringLiteral("DELETE FROM \"device_rows\" WHERE \"account_id\" = ?;"),
                            {accountId});
        std::vector<SqlColumnValues> rows;
        for (const UserDevice& device : devices) {
            // With nothing selected before, selectedId is empty and equals no id, so the device's
            // own flag decides.
            const bool isSelected = device.id() == selectedId || device.isSelected();
            rows.push_back({
                {QStringLiteral("id"), device.id()},
                {QStringLiteral("account_id"), accountId},
                {QStringLiteral("name"), device.name()},
                {QStringLiteral("username"), device.username()},
                {QStringLiteral("is_in_use"), truthValue(device.isInUse())},
                {QStringLiteral("is_selected"), truthValue(isSelected)},
                {QStringLiteral("last_synced_at"), storedSeconds(now_)},
            });
        }
        schema().deviceRows.insertBatch(connection_, rows);
    });
}

// Nothing is carried over from the old rows: folder and transcript come from the list, so earlier
// changes by updateVoicemailFolder or updateVoicemailTranscript last only if the list has them
// too.
void AppDatabaseStatements::replaceVoicemails(const QString& accountId, const QString& mailboxId,
                                              const QList<VoicemailMessage>& voicemails) {
    connection_.transaction([&] {
        connection_.execute(
            QStringLiteral("DELETE FROM \"voicemail_rows\" WHERE \"account_id\" = ?;"),
            {accountId});
        std::vector<SqlColumnValues> rows;
        for (const VoicemailMessage& message : voicemails) {
            rows.push_back({
                {QStringLiteral("id"), message.id()},
                {QStringLiteral("account_id"), accountId},
                {QStringLiteral("mailbox_id"), mailboxId},
                {QStringLiteral("caller_name"), message.name()},
                {QStringLiteral("caller_number"), message.extension()},
                {QStringLiteral("timestamp"), optionalInteger(message.timestamp())},
                {QStringLiteral("duration_ms"), optionalInteger(message.durationMs())},
                {QStringLiteral("folder"), message.folder()},
                {QStringLiteral("transcript"), message.transcript()},
                {QStringLiteral("last_synced_at"), storedSeconds(now_)},
            });
        }
        schema().voicemailRows.insertBatch(connection_, rows);
    });
}

// The clearing comes first, since after the marking it would undo it. An id the account does not
// have leaves no device selected; the transaction keeps a failure between the two updates from
// doing the same.
void AppDatabaseStatements::selectDevice(const QString& accountId, const QString& deviceId) {
    connection_.transaction([&] {
        connection_.execute(
            QStringLiteral(
                "UPDATE \"device_rows\" SET \"is_selected\" = 0 WHERE \"account_id\" = ?;"),
            {accountId});
        connection_.execute(QStringLiteral("UPDATE \"device_rows\" SET \"is_selected\" = 1 WHERE "
                                           "\"account_id\" = ? AND \"id\" = ?;"),
                            {accountId, deviceId});
    });
}

int AppDatabaseStatements::updateVoicemailFolder(const QString& accountId, const QString& folder,
                                                 const QString& messageId) {
    // The UPDATE is written out here instead of going through insertOrUpdate, so the value is
    // checked against the table by a separate call before it runs.
    schema().voicemailRows.check({{QStringLiteral("folder"), folder}}, false);
    // Values are bound by position, in the order of the question marks and not of the parameters:
    // folder, account, message. All three are QStrings, so a mix-up would compile.
    return connection_.execute(QStringLiteral("UPDATE \"voicemail_rows\" SET \"folder\" = ? WHERE "
                                              "\"account_id\" = ? AND \"id\" = ?;"),
                               {folder, accountId, messageId});
}

int AppDatabaseStatements::updateVoicemailTranscript(const QString& accountId,
                                                     const QString& messageId,
                                                     const QString& transcript) {
    schema().voicemailRows.check({{QStringLiteral("transcript"), transcript}}, false);
    // The transcript is the last parameter but the first value bound.
    return connection_.execute(QStringLiteral("UPDATE \"voicemail_rows\" SET \"transcript\" = ? "
                                              "WHERE \"account_id\" = ? AND \"id\" = ?;"),
                               {transcript, accountId, messageId});
}

// An id that is not there deletes nothing and is no error. The same id under another account
// stays.
void AppDatabaseStatements::deleteVoicemail(const QString& accountId, const QString& messageId) {
    connection_.execute(
        QStringLiteral("DELETE FROM \"voicemail_rows\" WHERE \"account_id\" = ? AND \"id\" = ?;"),
        {accountId, messageId});
}

int AppDatabaseStatements::clearVoicemails(const QString& accountId) {
    return connection_.execute(
        QStringLiteral("DELETE FROM \"voicemail_rows\" WHERE \"account_id\" = ?;"), {accountId});
}

// Empties these tables for every account, not just the current one, and leaves app_preferences
// alone, so preferences survive. A new table with user data has to be added to the list.
void AppDatabaseStatements::clearUserData() {
    connection_.transaction([&] {
        for (const char* table :
             {"voicemail_rows", "device_rows", "contact_rows", "call_history_rows", "sessions"}) {
            // SQL cannot bind a table name, so it is put into the text; the names come from the
            // fixed list above.
            connection_.execute(QStringLiteral("DELETE FROM \"%1\";").arg(QLatin1String(table)));
        }
    });
}

std::optional<QString> AppDatabaseStatements::readPreference(const QString& key) {
    const SqlRows rows = connection_.select(
        QStringLiteral("SELECT \"value\" FROM \"app_preferences\" WHERE \"key\" = ?;"), {key});
    // No row means the key is not stored; a stored empty text comes back as a value.
    if (rows.empty()) {
        return std::nullopt;
    }
    return rows.front().text(QStringLiteral("value"));
}

// The key alone identifies a row, so a second write replaces the first value, and all accounts
// share one setting.
void AppDatabaseStatements::writePreference(const QString& key, const QString& value) {
    schema().appPreferences.insertOrUpdate(connection_,
                                           {
                                               {QStringLiteral("key"), key},
                                               {QStringLiteral("value"), value},
                                               {QStringLiteral("updated_at"), storedSeconds(now_)},
                                           });
}

void AppDatabaseStatements::deletePreference(const QString& key) {
    connection_.execute(QStringLiteral("DELETE FROM \"app_preferences\" WHERE \"key\" = ?;"),
                        {key});
}

// The account and callId form the key, so adding the same call again updates its row. ended_at is
// the caller's time, not now_.
void AppDatabaseStatements::addCallHistoryEntry(const QString& accountId,
                                                std::chrono::milliseconds duration,
                                                const QDateTime& endedAt, const QString& callId,
                                                const QString& name, const QString& number,
                                                CallType type) {
    // duration_cast drops the fraction, so 1999 ms is stored as 1. The test below looks at the
    // milliseconds: 400 ms is stored as 0 and shows as "0:00", while a zero or negative duration
    // is stored as NULL and shows none.
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    schema().callHistoryRows.insertOrUpdate(
        connection_, {
                         {QStringLiteral("id"), callId},
                         {QStringLiteral("account_id"), accountId},
                         {QStringLiteral("type"), storageName(type)},
                         {QStringLiteral("name"), name},
                         {QStringLiteral("number"), number},
                         {QStringLiteral("ended_at"), storedSeconds(endedAt)},
                         {QStringLiteral("duration_seconds"),
                          duration.count() > 0 ? SqlValue(seconds) : SqlValue()},
                     });
}

}  // namespace nembra
