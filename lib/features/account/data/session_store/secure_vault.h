#pragma once

#include <QStringList>
#include <functional>
#include <optional>

#include "lib/core/async/async_outcome.h"
#include "lib/core/storage/keychain_store.h"
#include "lib/core/storage/secure_storage_exception.h"
#include "lib/core/storage/vault_document.h"
#include "lib/features/account/data/session_store/secure_session_store.h"

namespace ortane {
class RandomSource;
}

namespace nembra {

class AppLog;

// Names of the vault item, of the values inside it, and of the earlier separate items.
namespace vault_keys {
inline const QString kVaultItem = QStringLiteral("com.nembra.kolvane.secure_vault.v1");
inline const QString kDatabaseKey = QStringLiteral("com.nembra.kolvane.database.key");
inline const QString kAccessToken = QStringLiteral("com.nembra.kolvane.auth.access_token");
inline const QString kAuthHash = QStringLiteral("com.nembra.kolvane.auth.hash");
inline const QString kAccountName = QStringLiteral("com.nembra.kolvane.auth.account_name");
inline const QString kDeviceId = QStringLiteral("com.nembra.kolvane.device.id");
inline const QString kPreferredDeviceId = QStringLiteral("com.nembra.kolvane.device.preferred_id");
inline const QString kDeviceUsername = QStringLiteral("com.nembra.kolvane.device.username");
inline const QString kDevicePassword = QStringLiteral("com.nembra.kolvane.device.password");
inline const QString kLegacySecretsRemoved =
    QStringLiteral("com.nembra.kolvane.migration.legacy_secrets_removed");
inline const QString kLegacyDeviceIdMigrated =
    QStringLiteral("com.nembra.kolvane.migration.legacy_device_id");
inline const QString kMigrationComplete = QStringLiteral("complete");
// Written into an earlier item that the keychain would not delete.
inline const QString kErasedCredential = QStringLiteral("nembra:credential-erased:v1");

// The six session values, in the order their earlier items are erased.
inline const QStringList kSessionKeys{kAccessToken, kAuthHash,       kAccountName,
                                      kDeviceId,    kDeviceUsername, kDevicePassword};
}  // namespace vault_keys

// The keychain status code of a native failure: the code itself when it is a decimal number of
// 1 to 8 digits, else the number after "Code: " at the start of the message, else none.
std::optional<QString> nativeErrorCode(const KeychainFailure& failure);

// The credential vault: every value in one keychain item holding a versioned JSON document.
// The first access loads the item (once; later reads come from memory), migrates what earlier
// releases kept in items of their own, and erases those. Every value that is a secret is
// registered with the log's redactor at each load and write.
//
// All work runs on the event loop. The vault must outlive every operation it has started.
class PlatformSecureSessionStore final : public SecureSessionStore {
public:
    // `random` must be a cryptographically secure source in production.
    PlatformSecureSessionStore(KeychainStore& storage, AppLog& log, ortane::RandomSource& random);

    [[nodiscard]] QCoro::Task<QString> readOrCreateDatabaseKey() override;
    [[nodiscard]] QCoro::Task<> writeSession(QString accessToken, QString accountName,
                               QString credentialsHash) override;
    [[nodiscard]] QCoro::Task<> writeAccessToken(QString accessToken) override;
    [[nodiscard]] QCoro::Task<> writeDeviceSecret(QString deviceId, QString password, QString username) override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> readAccessToken() override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> readAuthHash() override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> readAccountName() override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> readPreferredDeviceId() override;
    [[nodiscard]] QCoro::Task<std::optional<DeviceSecret>> readDeviceSecret() override;
    [[nodiscard]] QCoro::Task<> clearSession() override;
    [[nodiscard]] QCoro::Task<> resetVault(VaultValues keep) override;

private:
    using Step = std::function<QCoro::Task<>()>;
    using Edit = std::function<void(VaultValues&)>;

    [[nodiscard]] QCoro::Task<> runSerially(Step step);
    [[nodiscard]] QCoro::Task<> updateVault(Edit edit);
    [[nodiscard]] QCoro::Task<> applyEdit(Edit edit);
    [[nodiscard]] QCoro::Task<> removeVaultItem();
    [[nodiscard]] QCoro::Task<VaultValues> readVault();
    [[nodiscard]] QCoro::Task<std::optional<QString>> readValue(QString key);

    [[nodiscard]] QCoro::Task<VaultValues> loadVault();
    [[nodiscard]] QCoro::Task<> runLoad(AsyncOutcome<VaultValues> outcome, int generation);
    [[nodiscard]] QCoro::Task<VaultValues> loadVaultFromStorage();
    [[nodiscard]] QCoro::Task<> writeVault(VaultValues values);

    [[nodiscard]] QCoro::Task<VaultValues> migratePreferredDeviceId(VaultValues values);
    [[nodiscard]] QCoro::Task<std::optional<QString>> readLegacyDeviceId();
    [[nodiscard]] QCoro::Task<> clearLegacySessionSecrets();
    [[nodiscard]] QCoro::Task<> eraseLegacySecret(QString key);

    // Runs one keychain action; a refusal is logged with the action that really failed and
    // becomes a SecureStorageException that completes "could not <phrase>".
    [[nodiscard]] QCoro::Task<std::optional<QString>> storageOperation(
        QString phrase, std::function<QCoro::Task<std::optional<QString>>()> action);
    [[nodiscard]] QCoro::Task<> storageOperation(QString phrase,
                                                 std::function<QCoro::Task<>()> action);
    SecureStorageException storageFailure(const QString& phrase, const KeychainFailure& failure);

    QString newDatabaseKey();
    void registerSecrets(const VaultValues& values);

    KeychainStore& storage_;
    AppLog& log_;
    ortane::RandomSource& random_;
    std::optional<VaultValues> cachedVault_;
    std::optional<AsyncOutcome<VaultValues>> loadingVault_;
    // Moves on at every reset, so a load that was already running cannot cache the old item.
    int vaultGeneration_ = 0;
    // Settles when the last queued change has finished, whatever its outcome.
    AsyncDone mutationQueue_;
};

}  // namespace nembra
