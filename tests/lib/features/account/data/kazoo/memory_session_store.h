/*
 * Holds the session values in public optionals, so that a test can set up or inspect the client's
 * stored state directly. Writes take effect at once, while the reads of token, hash and account
 * name first wait for readGate, which lets a test act while a read is in progress. Device secrets
 * and the database key are not kept.
 */
#pragma once

#include <optional>

#include "lib/core/async/async_outcome.h"
#include "lib/features/account/data/session_store/secure_session_store.h"

namespace nembra::testing {

// The vault's session entries in memory; only what the REST client touches does anything.
class MemorySessionStore final : public SecureSessionStore {
public:
    std::optional<QString> accessToken;
    std::optional<QString> accountName;
    std::optional<QString> authHash;
    // Counts calls to writeSession; values a test assigns directly are not counted.
    int sessionWrites = 0;
    int tokenWrites = 0;
    // While set, reads wait until it is resolved, as a keychain does.
    std::optional<AsyncDone> readGate;

    QCoro::Task<QString> readOrCreateDatabaseKey() override { co_return QStringLiteral("key"); }
    QCoro::Task<> writeSession(QString token, QString account, QString hash) override {
        accessToken = token;
        accountName = account;
        authHash = hash;
        ++sessionWrites;
        co_return;
    }
    QCoro::Task<> writeAccessToken(QString token) override {
        accessToken = token;
        ++tokenWrites;
        co_return;
    }
    QCoro::Task<> writeDeviceSecret(QString, QString, QString) override { co_return; }
    QCoro::Task<std::optional<QString>> readAccessToken() override {
        // The field is read after the wait, so the caller gets the value stored when the gate
        // opens, not when the read began.
        co_await waitForGate();
        co_return std::optional<QString>(accessToken);  // a copy: the task moves from lvalues
    }
    QCoro::Task<std::optional<QString>> readAuthHash() override {
        co_await waitForGate();
        co_return std::optional<QString>(authHash);
    }
    QCoro::Task<std::optional<QString>> readAccountName() override {
        co_await waitForGate();
        co_return std::optional<QString>(accountName);
    }
    QCoro::Task<std::optional<QString>> readPreferredDeviceId() override { co_return std::nullopt; }
    QCoro::Task<std::optional<DeviceSecret>> readDeviceSecret() override { co_return std::nullopt; }
    QCoro::Task<> clearSession() override {
        accessToken.reset();
        accountName.reset();
        authHash.reset();
        co_return;
    }
    QCoro::Task<> resetVault(VaultValues) override { co_await clearSession(); }

private:
    QCoro::Task<> waitForGate() {
        if (readGate) {
            // The coroutine waits on its own copy, so a test may replace or reset readGate
            // meanwhile.
            const AsyncDone gate = *readGate;
            co_await gate;
        }
    }
};

}  // namespace nembra::testing
