#include "lib/features/account/data/database/vault_keyed_database.h"

#include <optional>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/storage/vault_document.h"
#include "lib/features/account/data/session_store/secure_session_store.h"
#include "lib/features/account/data/session_store/secure_vault.h"

namespace nembra {

namespace {

struct VaultKey {
    QString key;
    bool vaultReset = false;
};

// What a vault that cannot be read still gives to keep: its database key (the database then
// still opens, with the remembered login, the preferences and the call history) and the
// preferred device. The session is not kept; the user signs in again.
VaultValues keptFrom(const VaultValues& readable) {
    VaultValues kept;
    for (const QString& key : {vault_keys::kDatabaseKey, vault_keys::kPreferredDeviceId}) {
        if (!readable.value(key).isEmpty()) {
            kept.insert(key, readable.value(key));
        }
    }
    return kept;
}

// The key from the vault; a vault item that cannot be read as a vault is replaced by a new
// vault first, which keeps what could still be read of the old one.
QCoro::Task<VaultKey> readKeyReplacingUnreadableVault(SecureSessionStore& vault, AppLog& log) {
    std::optional<QString> reason;
    VaultValues kept;
    try {
        // Awaited apart from the braces: GCC 12 mishandles an await inside an initialiser list.
        QString key = co_await vault.readOrCreateDatabaseKey();
        co_return VaultKey{std::move(key), false};
    } catch (const VaultFormatException& invalid) {
        reason = invalid.reason();
        kept = keptFrom(invalid.readableValues());
    }
    const bool keyKept = kept.contains(vault_keys::kDatabaseKey);
    log.write(
        LogSeverity::warning, LogSource::storage,
        QStringLiteral("The secure credential vault cannot be read (%1); it was removed and "
                       "a new one started %2. The user signs in again.")
            .arg(*reason, keyKept ? QStringLiteral("that keeps its database key")
                                  : QStringLiteral("with a new database key")),
        LogDetails{.operation = QStringLiteral("secure_session_store.readOrCreateDatabaseKey"),
                   .essential = true});
    co_await vault.resetVault(kept);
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
