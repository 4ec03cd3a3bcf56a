#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

#include "lib/core/storage/encrypted_database.h"
#include "lib/core/time/clock.h"
#include "lib/features/account/data/database/app_database.h"

namespace nembra {

class AppLog;

struct RecoveredAppDatabase {
    std::unique_ptr<AppDatabase> database;
    // Where the file that did not open was moved; none when it opened.
    std::optional<QString> movedAsideTo;
    // The vault item could not be read and a new vault was started, with a new key.
    bool vaultReset = false;
};

// Moves the database file of `dataFolder` and its WAL companions aside, to names ending in
// ".unreadable-" and the UTC time (with a counter when that name is taken), and returns the
// new path of the main file. Nothing is deleted. Fails with DatabaseStateError when a file
// cannot be moved, since a fresh file must never meet an old WAL.
QString moveUnreadableDatabaseAside(const QString& dataFolder, const QDateTime& now);

// Opens the database with `key` at once. When the file does not open with it (the vault's key
// was lost and made anew, or the file is not a database), the file is moved aside, a fresh
// database is made with the same key and the log says so; the user then signs in again, since
// the fresh file holds no session. Any other failure passes to the caller.
[[nodiscard]] QCoro::Task<RecoveredAppDatabase> openAppDatabaseRecovering(
    QString dataFolder, QString key, const Clock& clock, AppLog& log,
    CipherProbe probe = askEngineForCipher, QTimeZone zone = QTimeZone::systemTimeZone());

}  // namespace nembra
