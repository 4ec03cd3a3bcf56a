/*
 * Maps sessions, contacts, devices, voicemails, recent calls and preferences to reads and writes
 * on one borrowed SqlConnection. The account is passed with each call that needs it and is not
 * held here, so one object can serve several accounts. The time and the zone are handed in at
 * construction, which lets the caller decide both.
 */
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <chrono>
#include <optional>

#include "lib/core/storage/sql_connection.h"
#include "lib/features/auth/domain/user_device.h"
#include "lib/features/auth/domain/user_session.h"
#include "lib/features/softphone/domain/call_type.h"
#include "lib/features/softphone/domain/contact.h"
#include "lib/features/softphone/domain/recent_call.h"
#include "lib/features/softphone/domain/voicemail_message.h"

namespace nembra {

// Every query of the local database, run synchronously on the worker's connection. `now` is
// taken once per operation, so every row one operation writes carries the same time. The
// event loop reaches these through AppDatabase; a transaction's action gets them directly.
class AppDatabaseStatements {
public:
    // The connection is kept by reference and not owned, so it must outlive this object; the time
    // and the zone are held by value.
    AppDatabaseStatements(SqlConnection& connection, QDateTime now, QTimeZone zone);

    QList<RecentCall> callHistory(const QString& accountId);
    QList<Contact> contacts(const QString& accountId);
    QList<UserDevice> devices(const QString& accountId);
    QList<VoicemailMessage> voicemails(const QString& accountId);
    std::optional<UserSession> currentSession();

    void saveSession(const UserSession& session);
    void replaceContacts(const QString& accountId, const QList<Contact>& contacts);
    void replaceDevices(const QString& accountId, const QList<UserDevice>& devices);
    // Takes the mailbox as well as the account, whereas voicemails() reads by account alone.
    void replaceVoicemails(const QString& accountId, const QString& mailboxId,
                           const QList<VoicemailMessage>& voicemails);
    void selectDevice(const QString& accountId, const QString& deviceId);
    // The folder comes before the message id here, while updateVoicemailTranscript takes the
    // message id first. All are QString, so a swapped call still compiles.
    int updateVoicemailFolder(const QString& accountId, const QString& folder,
                              const QString& messageId);
    int updateVoicemailTranscript(const QString& accountId, const QString& messageId,
                                  const QString& transcript);
    void deleteVoicemail(const QString& accountId, const QString& messageId);
    int clearVoicemails(const QString& accountId);
    void clearUserData();

    std::optional<QString> readPreference(const QString& key);
    void writePreference(const QString& key, const QString& value);
    void deletePreference(const QString& key);

    // A caller may pass whole seconds: chrono converts 90 s to 90000 ms without a cast.
    void addCallHistoryEntry(const QString& accountId, std::chrono::milliseconds duration,
                             const QDateTime& endedAt, const QString& callId, const QString& name,
                             const QString& number, CallType type);

    // A statement sent through this reference shares the connection of the methods above, and so
    // also any transaction open on it.
    SqlConnection& connection() { return connection_; }

private:
    SqlConnection& connection_;
    QDateTime now_;
    QTimeZone zone_;
};

}  // namespace nembra
