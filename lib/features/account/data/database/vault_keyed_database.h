#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QTimeZone>

#include "lib/core/storage/encrypted_database.h"
#include "lib/core/time/clock.h"
#include "lib/features/account/data/database/database_recovery.h"

namespace nembra {

class AppLog;
class SecureSessionStore;

// Opens the local database of `dataFolder` with the vault's key, at once, and never leaves the
// user stuck when the key or the file cannot be used:
// - a vault item that is not a vault is removed and a new vault begins, with a new key;
// - a key that is gone is made anew;
// - a file that the key does not open is moved aside and a fresh one started.
// The log says what was done. A fresh database holds no session, so the user signs in again.
// Refusals of the keychain itself (locked, no service) pass to the caller, since they may pass;
// so do the failures that openAppDatabaseRecovering passes on.
[[nodiscard]] QCoro::Task<RecoveredAppDatabase> openDatabaseWithVaultKey(
    SecureSessionStore& vault, QString dataFolder, const Clock& clock, AppLog& log,
    CipherProbe probe = askEngineForCipher, QTimeZone zone = QTimeZone::systemTimeZone());

}  // namespace nembra
