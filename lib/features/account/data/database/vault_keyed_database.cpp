#include "lib/features/account/data/database/vault_keyed_database.h"

#include <optional>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/storage/vault_document.h"
#include "lib/features/account/data/session_store/secure_session_store.h"

namespace nembra {

namespace {

// The key from the vault; a vault item that cannot be read as a vault is replaced by a new
// vault first. What it held cannot be decoded, so nothing in it could be kept.
QCoro::Task<QString> readKeyReplacingUnreadableVault(SecureSessionStore& vault, AppLog& log) {
    std::optional<QString> reason;
    try {
        co_return co_await vault.readOrCreateDatabaseKey();
    } catch (const VaultFormatException& invalid) {
        reason = invalid.reason();
    }
    log.write(
        LogSeverity::warning, LogSource::storage,
        QStringLiteral("The secure credential vault cannot be read (%1); it was removed and "
                       "a new one started with a new database key. The user signs in again.")
            .arg(*reason),
        LogDetails{.operation = QStringLiteral("secure_session_store.readOrCreateDatabaseKey"),
                   .essential = true});
    co_await vault.resetVault();
    co_return co_await vault.readOrCreateDatabaseKey();
}

}  // namespace

QCoro::Task<RecoveredAppDatabase> openDatabaseWithVaultKey(SecureSessionStore& vault,
                                                           QString dataFolder, const Clock& clock,
                                                           AppLog& log, CipherProbe probe,
                                                           QTimeZone zone) {
    const QString key = co_await readKeyReplacingUnreadableVault(vault, log);
    co_return co_await openAppDatabaseRecovering(dataFolder, key, clock, log, probe, zone);
}

}  // namespace nembra
