#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "lib/core/storage/query_executor.h"
#include "lib/core/time/clock.h"
#include "lib/features/account/data/database/app_database_statements.h"

namespace nembra {

// The application's local database: the encrypted file's six tables, the records they hold and
// every query the application runs on them. All work runs on the executor's worker in the order
// it was asked for; results and failures come back on the event loop.
//
// A watch delivers the current list at once and a new one after every committed write to its
// table, until its hold is destroyed.
class AppDatabase {
public:
    template <class T>
    using Listener = std::function<void(const T&)>;
    using FailureListener = std::function<void(std::exception_ptr)>;

    // Installs the schema's creation and upgrade on the executor; nothing is opened until the
    // first statement. `zone` is the zone date-times are read back in.
    AppDatabase(std::unique_ptr<QueryExecutor> executor, const Clock& clock,
                QTimeZone zone = QTimeZone::systemTimeZone());
    ~AppDatabase();

    std::unique_ptr<QueryWatch> watchCallHistory(const QString& accountId,
                                                 Listener<QList<RecentCall>> onList,
                                                 FailureListener onFailure);
    std::unique_ptr<QueryWatch> watchContacts(const QString& accountId,
                                              Listener<QList<Contact>> onList,
                                              FailureListener onFailure);
    std::unique_ptr<QueryWatch> watchDevices(const QString& accountId,
                                             Listener<QList<UserDevice>> onList,
                                             FailureListener onFailure);
    std::unique_ptr<QueryWatch> watchVoicemails(const QString& accountId,
                                                Listener<QList<VoicemailMessage>> onList,
                                                FailureListener onFailure);

    [[nodiscard]] QCoro::Task<QList<UserDevice>> devicesForAccount(QString accountId);
    [[nodiscard]] QCoro::Task<std::optional<UserSession>> currentSession();
    [[nodiscard]] QCoro::Task<> saveSession(UserSession session);
    [[nodiscard]] QCoro::Task<> replaceContacts(QString accountId, QList<Contact> contacts);
    [[nodiscard]] QCoro::Task<> replaceDevices(QString accountId, QList<UserDevice> devices);
    [[nodiscard]] QCoro::Task<> replaceVoicemails(QString accountId, QString mailboxId,
                                                  QList<VoicemailMessage> voicemails);
    [[nodiscard]] QCoro::Task<> selectDevice(QString accountId, QString deviceId);
    [[nodiscard]] QCoro::Task<int> updateVoicemailFolder(QString accountId, QString folder,
                                                         QString messageId);
    [[nodiscard]] QCoro::Task<int> updateVoicemailTranscript(QString accountId, QString messageId,
                                                             QString transcript);
    [[nodiscard]] QCoro::Task<> deleteVoicemail(QString accountId, QString messageId);
    [[nodiscard]] QCoro::Task<int> clearVoicemails(QString accountId);
    [[nodiscard]] QCoro::Task<> clearUserData();
    [[nodiscard]] QCoro::Task<std::optional<QString>> readPreference(QString key);
    [[nodiscard]] QCoro::Task<> writePreference(QString key, QString value);
    [[nodiscard]] QCoro::Task<> deletePreference(QString key);
    [[nodiscard]] QCoro::Task<> addCallHistoryEntry(QString accountId,
                                                    std::chrono::milliseconds duration,
                                                    QDateTime endedAt, QString callId, QString name,
                                                    QString number, CallType type);

    // Runs `action` on the worker inside one transaction: its statements commit together or
    // not at all. `tables` are those it writes, whose watches refresh after the commit. The
    // action runs off the event loop and may use only the statements and its captured values.
    template <class T>
    [[nodiscard]] QCoro::Task<T> transaction(QStringList tables,
                                             std::function<T(AppDatabaseStatements&)> action) {
        return executor_->write<T>(
            std::move(tables),
            [action = std::move(action), now = clock_.now(),
             zone = zone_](SqlConnection& connection) -> T {
                AppDatabaseStatements statements(connection, now, zone);
                return connection.transaction([&]() -> T { return action(statements); });
            });
    }

    // Opens the file now (the keying, the cipher check and the migration) instead of at the
    // first statement; its failure is the opening's.
    [[nodiscard]] QCoro::Task<> open();

    // Finishes the queued work and closes the file; nothing may use the database afterwards.
    void close();

private:
    template <class T>
    [[nodiscard]] QCoro::Task<T> read(std::function<T(AppDatabaseStatements&)> query);
    template <class T>
    [[nodiscard]] QCoro::Task<T> write(QStringList tables,
                                       std::function<T(AppDatabaseStatements&)> change);
    template <class T>
    std::unique_ptr<QueryWatch> watch(QStringList tables,
                                      std::function<T(AppDatabaseStatements&)> query,
                                      Listener<T> onList, FailureListener onFailure);

    std::unique_ptr<QueryExecutor> executor_;
    const Clock& clock_;
    QTimeZone zone_;
};

}  // namespace nembra
