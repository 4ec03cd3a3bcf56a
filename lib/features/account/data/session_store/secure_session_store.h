#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "lib/core/storage/vault_document.h"
#include "lib/features/auth/domain/device_secret.h"

namespace nembra {

// The credential vault as its users see it: the account service's session, the SIP device's
// credentials, the preferred device and the encrypted database's key. Every write is one change
// of a serial chain; every read sees the changes started before it. Failures are
// SecureStorageException (the keychain refused) or VaultFormatException (the item is not a
// vault); the latter stays until `resetVault`.
class SecureSessionStore {
public:
    virtual ~SecureSessionStore() = default;

    // Created and stored on first use, then never replaced.
    [[nodiscard]] virtual QCoro::Task<QString> readOrCreateDatabaseKey() = 0;

    [[nodiscard]] virtual QCoro::Task<> writeSession(QString accessToken, QString accountName,
                                                     QString credentialsHash) = 0;
    [[nodiscard]] virtual QCoro::Task<> writeAccessToken(QString accessToken) = 0;
    // Also makes the device the preferred one.
    [[nodiscard]] virtual QCoro::Task<> writeDeviceSecret(QString deviceId, QString password,
                                                          QString username) = 0;

    // The stored values unchanged; callers treat the empty text as missing.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> readAccessToken() = 0;
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> readAuthHash() = 0;
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> readAccountName() = 0;
    // None when missing or empty.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> readPreferredDeviceId() = 0;
    // None unless id, user name and password are all stored and non-empty.
    [[nodiscard]] virtual QCoro::Task<std::optional<DeviceSecret>> readDeviceSecret() = 0;

    // Removes the session and the device credentials; the database key, the preferred device and
    // the migration markers stay.
    [[nodiscard]] virtual QCoro::Task<> clearSession() = 0;

    // Replaces the vault item by a new vault that holds only `keep` (none: deletes the item), so
    // the next access starts as on a first run. The way out of a vault that cannot be read; the
    // database key is lost unless it is kept.
    [[nodiscard]] virtual QCoro::Task<> resetVault(VaultValues keep) = 0;
};

}  // namespace nembra
