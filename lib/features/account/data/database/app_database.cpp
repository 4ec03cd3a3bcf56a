/*
 * Turns each typed operation on the local database into a closure over AppDatabaseStatements and
 * hands it to the one QueryExecutor owned here. All but the empty read in `open` pass through the
 * `read`, `write` and `watch` templates, which build the statements object from the executor's
 * connection, a time and the zone. Writes name the tables they change and watches the tables they
 * depend on, and these names tie a write to the watches it concerns. The migration is registered
 * on construction, before any query can be asked for, and destruction closes the executor.
 */
#include "lib/features/account/data/database/app_database.h"

#include "lib/features/account/data/database/app_database_migration.h"

namespace nembra {

namespace {

// Used for both writes and watches. A write has to list every table it changes, since a table left
// out gives the executor no sign that its watches are out of date.
const QString kSessions = QStringLiteral("sessions");
const QString kContacts = QStringLiteral("contact_rows");
const QString kDevices = QStringLiteral("device_rows");
const QString kVoicemails = QStringLiteral("voicemail_rows");
const QString kPreferences = QStringLiteral("app_preferences");
const QString kCallHistory = QStringLiteral("call_history_rows");

}  // namespace

// Takes ownership of the executor, which must not be null because it is used at once. The
// migration has to be set here, ahead of the first query, so that no statement meets an old
// schema.
AppDatabase::AppDatabase(std::unique_ptr<QueryExecutor> executor, const Clock& clock,
                         QTimeZone zone)
    : executor_(std::move(executor)), clock_(clock), zone_(std::move(zone)) {
    executor_->setMigration(&migrateAppDatabase);
}

// Closes the executor while the other members still exist, as members are destroyed only after
// this body has run.
AppDatabase::~AppDatabase() {
    close();
}

// Runs a query once and gives its result. The time and the zone are copied into the closure when
// the read is requested, so the closure needs neither this object nor the clock when it runs.
template <class T>
QCoro::Task<T> AppDatabase::read(std::function<T(AppDatabaseStatements&)> query) {
    return executor_->read<T>(
        [query = std::move(query), now = clock_.now(), zone = zone_](SqlConnection& connection) {
            // Built anew for each run, because it is tied to the connection that the executor
            // lends for that run.
            AppDatabaseStatements statements(connection, now, zone);
            return query(statements);
        });
}

// Like `read`, but with the names of the changed tables. The time is that of the call: a write
// requested at 23:59 and run at 00:01 still works with 23:59.
template <class T>
QCoro::Task<T> AppDatabase::write(QStringList tables,
                                  std::function<T(AppDatabaseStatements&)> change) {
    return executor_->write<T>(std::move(tables), [change = std::move(change), now = clock_.now(),
                                                   zone = zone_](SqlConnection& connection) {
        AppDatabaseStatements statements(connection, now, zone);
        return change(statements);
    });
}

// Works in two stages: the outer closure is called for each refresh and makes the inner one, which
// queries the connection. Unlike `read`, it keeps the address of the clock, so the clock has to
// outlive the watch.
template <class T>
std::unique_ptr<QueryWatch> AppDatabase::watch(QStringList tables,
                                               std::function<T(AppDatabaseStatements&)> query,
                                               Listener<T> onList, FailureListener onFailure) {
    // The clock is read on the loop for each refresh, since texts like "Today" depend on it.
    return executor_->watch<T>(
        std::move(tables),
        [query = std::move(query), zone = zone_, clock = &clock_]() {
            // The query and the zone are copied, not moved, into the inner closure, since the
            // outer one needs them again for the next refresh. Moving them would leave the second
            // refresh with an empty function.
            return std::function<T(SqlConnection&)>(
                [query, zone, now = clock->now()](SqlConnection& connection) {
                    AppDatabaseStatements statements(connection, now, zone);
                    return query(statements);
                });
        },
        std::move(onList), std::move(onFailure));
}

// The account id arrives by reference but is captured by value, here and in the other watches,
// because the query runs again long after this call has returned.
std::unique_ptr<QueryWatch> AppDatabase::watchCallHistory(const QString& accountId,
                                                          Listener<QList<RecentCall>> onList,
                                                          FailureListener onFailure) {
    // Only the call history is named, so changes to other tables, contacts for instance, do not
    // refresh this list.
    return watch<QList<RecentCall>>(
        {kCallHistory},
        [accountId](AppDatabaseStatements& statements) {
            return statements.callHistory(accountId);
        },
        std::move(onList), std::move(onFailure));
}

std::unique_ptr<QueryWatch> AppDatabase::watchContacts(const QString& accountId,
                                                       Listener<QList<Contact>> onList,
                                                       FailureListener onFailure) {
    return watch<QList<Contact>>(
        {kContacts},
        [accountId](AppDatabaseStatements& statements) { return statements.contacts(accountId); },
        std::move(onList), std::move(onFailure));
}

std::unique_ptr<QueryWatch> AppDatabase::watchDevices(const QString& accountId,
                                                      Listener<QList<UserDevice>> onList,
                                                      FailureListener onFailure) {
    return watch<QList<UserDevice>>(
        {kDevices},
        [accountId](AppDatabaseStatements& statements) { return statements.devices(accountId); },
        std::move(onList), std::move(onFailure));
}

std::unique_ptr<QueryWatch> AppDatabase::watchVoicemails(const QString& accountId,
                                                         Listener<QList<VoicemailMessage>> onList,
                                                         FailureListener onFailure) {
    // The query is bound to the account and not to a mailbox, whereas replaceVoicemails is given
    // both ids.
    return watch<QList<VoicemailMessage>>(
        {kVoicemails},
        [accountId](AppDatabaseStatements& statements) { return statements.voicemails(accountId); },
        std::move(onList), std::move(onFailure));
}

// A single read through the same statement as watchDevices, so both see the devices in the same
// form. A caller that needs the rows after a write has to await that write first.
QCoro::Task<QList<UserDevice>> AppDatabase::devicesForAccount(QString accountId) {
    return read<QList<UserDevice>>(
        [accountId](AppDatabaseStatements& statements) { return statements.devices(accountId); });
}

// Takes no account id: this is how the account is found when no session is in memory yet.
QCoro::Task<std::optional<UserSession>> AppDatabase::currentSession() {
    return read<std::optional<UserSession>>(
        [](AppDatabaseStatements& statements) { return statements.currentSession(); });
}

// The session is copied into the closure, so the caller may change or drop its own while the write
// is pending. The other writes treat their arguments in the same way.
QCoro::Task<> AppDatabase::saveSession(UserSession session) {
    return write<void>(QStringList(kSessions), [session](AppDatabaseStatements& statements) {
        statements.saveSession(session);
    });
}

QCoro::Task<> AppDatabase::replaceContacts(QString accountId, QList<Contact> contacts) {
    return write<void>(QStringList(kContacts),
                       [accountId, contacts](AppDatabaseStatements& statements) {
                           statements.replaceContacts(accountId, contacts);
                       });
}

// Concerns the same table as selectDevice, so watchDevices covers both a new list and a new
// selection.
QCoro::Task<> AppDatabase::replaceDevices(QString accountId, QList<UserDevice> devices) {
    return write<void>(QStringList(kDevices),
                       [accountId, devices](AppDatabaseStatements& statements) {
                           statements.replaceDevices(accountId, devices);
                       });
}

// The mailbox id goes along with the account id, and both are plain strings, so a swapped pair
// would compile unnoticed.
QCoro::Task<> AppDatabase::replaceVoicemails(QString accountId, QString mailboxId,
                                             QList<VoicemailMessage> voicemails) {
    return write<void>(QStringList(kVoicemails),
                       [accountId, mailboxId, voicemails](AppDatabaseStatements& statements) {
                           statements.replaceVoicemails(accountId, mailboxId, voicemails);
                       });
}

QCoro::Task<> AppDatabase::selectDevice(QString accountId, QString deviceId) {
    return write<void>(QStringList(kDevices),
                       [accountId, deviceId](AppDatabaseStatements& statements) {
                           statements.selectDevice(accountId, deviceId);
                       });
}

// Passes on the statement's number instead of dropping it. The order is account, folder, message,
// which differs from updateVoicemailTranscript, where the message comes second. All are strings,
// so the compiler does not catch a mix-up.
QCoro::Task<int> AppDatabase::updateVoicemailFolder(QString accountId, QString folder,
                                                    QString messageId) {
    return write<int>(QStringList(kVoicemails),
                      [accountId, folder, messageId](AppDatabaseStatements& statements) {
                          return statements.updateVoicemailFolder(accountId, folder, messageId);
                      });
}

QCoro::Task<int> AppDatabase::updateVoicemailTranscript(QString accountId, QString messageId,
                                                        QString transcript) {
    return write<int>(QStringList(kVoicemails), [accountId, messageId,
                                                 transcript](AppDatabaseStatements& statements) {
        return statements.updateVoicemailTranscript(accountId, messageId, transcript);
    });
}

QCoro::Task<> AppDatabase::deleteVoicemail(QString accountId, QString messageId) {
    return write<void>(QStringList(kVoicemails),
                       [accountId, messageId](AppDatabaseStatements& statements) {
                           statements.deleteVoicemail(accountId, messageId);
                       });
}

// Gives a number, so a step on the repository's chain that wraps it must be a Write<int> and not a
// Write<void>.
QCoro::Task<int> AppDatabase::clearVoicemails(QString accountId) {
    return write<int>(QStringList(kVoicemails), [accountId](AppDatabaseStatements& statements) {
        return statements.clearVoicemails(accountId);
    });
}

// One write covers all five tables, so the watches on each of them are concerned. The preferences
// table is left out on purpose of the rule that preferences survive sign-out. A new table with
// account data has to be added both here and in the statement.
QCoro::Task<> AppDatabase::clearUserData() {
    const QStringList tables{kVoicemails, kDevices, kContacts, kCallHistory, kSessions};
    return write<void>(tables,
                       [](AppDatabaseStatements& statements) { statements.clearUserData(); });
}

// A key without a row gives none, which callers rely on to apply their own default. An empty
// stored value is still a value.
QCoro::Task<std::optional<QString>> AppDatabase::readPreference(QString key) {
    return read<std::optional<QString>>(
        [key](AppDatabaseStatements& statements) { return statements.readPreference(key); });
}

// Stores plain text under the key, so the caller has to turn its value into a string and parse it
// again after readPreference.
QCoro::Task<> AppDatabase::writePreference(QString key, QString value) {
    return write<void>(QStringList(kPreferences), [key, value](AppDatabaseStatements& statements) {
        statements.writePreference(key, value);
    });
}

QCoro::Task<> AppDatabase::deletePreference(QString key) {
    return write<void>(QStringList(kPreferences), [key](AppDatabaseStatements& statements) {
        statements.deletePreference(key);
    });
}

QCoro::Task<> AppDatabase::addCallHistoryEntry(QString accountId,
                                               std::chrono::milliseconds duration,
                                               QDateTime endedAt, QString callId, QString name,
                                               QString number, CallType type) {
    // The default capture copies just the parameters named in the body. It does not take in this
    // object, and using a member here would change that.
    return write<void>(QStringList(kCallHistory), [=](AppDatabaseStatements& statements) {
        statements.addCallHistoryEntry(accountId, duration, endedAt, callId, name, number, type);
    });
}

// Requests a read that does nothing, so that whatever the executor has to do before a first query
// happens now, and a failure of it reaches the caller that awaits this task rather than the first
// real query.
QCoro::Task<> AppDatabase::open() {
    return executor_->read<void>([](SqlConnection&) {});
}

// The destructor calls this again after an explicit close, so the executor's `close` has to bear
// being called twice.
void AppDatabase::close() {
    executor_->close();
}

}  // namespace nembra
