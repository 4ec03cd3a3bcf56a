#include "lib/features/account/data/database/vault_keyed_database.h"

#include <optional>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/storage/vault_document.h"
#include "lib/features/account/data/session_store/secure_session_store.h"

namespace nembra {

namespace {

struct VaultKey {
    QString key;
    bool vaultReset = false;
};

// The key from the vault; a vault item that cannot be read as a vault is replaced by a new
// vault first. What it held cannot be decoded, so nothing in it could be kept.
QCoro::Task<VaultKey> readKeyReplacingUnreadableVault(SecureSessionStore& vault, AppLog& log) {
    std::optional<QString> reason;
    try {
        // Awaited apart from the braces: GCC 12 mishandles an await inside an initialiser list.
        QString key = co_await vault.readOrCreateDatabaseKey();
        co_return VaultKey{std::move(key), false};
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
    QString key = co_await vault.readOrCreateDatabaseKey();
    co_return VaultKey{std::move(key), true};
}

}  // namespace

QCoro::Task<RecoveredAppDatabase> openDatabaseWithVaultKey(SecureSessionStore& vault,
                                                           QString dataFolder, const Clock& clock,
                                                           AppLog& log, CipherProbe probe,
                                                           QTimeZone zone) {
    const VaultKey key = co_await readKeyReplacingUnreadableVault(vault, log);
    RecoveredAppDatabase opened =
        co_await openAppDatabaseRecovering(dataFolder, key.key, clock, log, probe, zone);
    opened.vaultReset = key.vaultReset;
    co_return opened;
}

}  // namespace nembra
