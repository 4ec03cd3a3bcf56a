/*
 * Keeps the credentials in one keychain item, an encoded document of keys and values, with a
 * decoded copy cached in memory. Changes run one after another: each loads the whole document,
 * edits a copy, writes it back and only then updates the cache. Reads wait for the changes already
 * queued, then use the cache or share the load under way. A load also carries values over from
 * older separate items and erases the old session items. A generation counter keeps a load
 * overtaken by a reset from filling the cache.
 */
#include "lib/features/account/data/session_store/secure_vault.h"

#include <QByteArray>
#include <QRegularExpression>
#include <array>
#include <cstdint>

#include "lib/core/diagnostics/app_log.h"
#include "ortane/base/random_source.h"

namespace nembra {

using namespace vault_keys;

// Functions and values handed to a coroutine are built into named variables before the
// co_await: g++ 12 destroys some temporaries built inside a co_await expression twice.

namespace {

constexpr std::size_t kDatabaseKeyBytes = 32;
// The keychain's "invalid owner edit" status: the item may not be deleted, only overwritten.
const QString kInvalidOwnerEdit = QStringLiteral("-25244");

const QString kReadVaultPhrase = QStringLiteral("read the account vault");
const QString kSaveVaultPhrase = QStringLiteral("save the account vault");
const QString kRemoveCredentialPhrase = QStringLiteral("remove a migrated credential");
const QString kVerifyCleanupPhrase =
    QStringLiteral("verify that a migrated credential was cleared");
const QString kResetVaultPhrase = QStringLiteral("remove the account vault");

// The keys whose values are handed to the log's redactor. The list is built at the first call, not
// during static initialisation.
const QStringList& secretKeys() {
    static const QStringList keys = kSessionKeys + QStringList{kDatabaseKey};
    return keys;
}

// There is no default case, so a compiler can warn when an action is added; the last return
// answers for a value outside the enumeration.
QString logOperationFor(KeychainAction action) {
    switch (action) {
        case KeychainAction::read:
            return QStringLiteral("secure_session_store._readItem");
        case KeychainAction::write:
            return QStringLiteral("secure_session_store._writeItem");
        case KeychainAction::remove:
            return QStringLiteral("secure_session_store._deleteItem");
    }
    return QStringLiteral("secure_session_store._storageOperation");
}

std::optional<QString> nonEmpty(const std::optional<QString>& value) {
    if (!value || value->isEmpty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Looks at the failure's code first and then at the start of its message: "-25244" is returned as
// it is, and a message starting "Code: -25244," gives the same. Only a number of up to eight
// digits comes back, so the result never carries free text from the keychain.
std::optional<QString> nativeErrorCode(const KeychainFailure& failure) {
    static const QRegularExpression numeric(QStringLiteral("^-?[0-9]{1,8}$"));
    static const QRegularExpression prefixed(QStringLiteral("^Code: (-?[0-9]{1,8}),"));
    if (numeric.match(failure.code()).hasMatch()) {
        return failure.code();
    }
    const QRegularExpressionMatch match = prefixed.match(failure.message());
    if (match.hasMatch()) {
        return match.captured(1);
    }
    return std::nullopt;
}

PlatformSecureSessionStore::PlatformSecureSessionStore(KeychainStore& storage, AppLog& log,
                                                       ortane::RandomSource& random)
    : storage_(storage), log_(log), random_(random) {
    // The chain starts with a finished link; without it the first operation would wait for ever.
    mutationQueue_.resolve({});
}

// --- Public operations ---------------------------------------------------------------------

QCoro::Task<QString> PlatformSecureSessionStore::readOrCreateDatabaseKey() {
    // The usual case ends here without a write.
    const std::optional<QString> stored = co_await readValue(kDatabaseKey);
    if (stored && !stored->isEmpty()) {
        co_return *stored;
    }
    QString key;
    const Edit createKey = [this, &key](VaultValues& values) {
        // Checked again inside the chain, because two first callers can both have found no key
        // above. The second then finds the key the first one stored and returns it, instead of
        // replacing a key that may already be in use.
        if (values.value(kDatabaseKey).isEmpty()) {
            values.insert(kDatabaseKey, newDatabaseKey());
        }
        key = values.value(kDatabaseKey);
    };
    co_await updateVault(createKey);
    co_return key;
}

QCoro::Task<> PlatformSecureSessionStore::writeSession(QString accessToken, QString accountName,
                                                       QString credentialsHash) {
    // The three values change in one write, so a token is never stored beside another account's
    // name or hash. The captured references stay valid because this coroutine's frame lives until
    // updateVault ends.
    const Edit setSession = [&](VaultValues& values) {
        values.insert(kAccessToken, accessToken);
        values.insert(kAccountName, accountName);
        values.insert(kAuthHash, credentialsHash);
    };
    co_await updateVault(setSession);
}

QCoro::Task<> PlatformSecureSessionStore::writeAccessToken(QString accessToken) {
    const Edit setToken = [&](VaultValues& values) { values.insert(kAccessToken, accessToken); };
    co_await updateVault(setToken);
}

QCoro::Task<> PlatformSecureSessionStore::writeDeviceSecret(QString deviceId, QString password,
                                                            QString username) {
    // One edit for all four values, so a reader cannot meet one device's id with another's
    // password.
    const Edit setDevice = [&](VaultValues& values) {
        values.insert(kDeviceId, deviceId);
        values.insert(kPreferredDeviceId, deviceId);
        values.insert(kDeviceUsername, username);
        values.insert(kDevicePassword, password);
    };
    co_await updateVault(setDevice);
}

QCoro::Task<std::optional<QString>> PlatformSecureSessionStore::readAccessToken() {
    co_return co_await readValue(kAccessToken);
}

QCoro::Task<std::optional<QString>> PlatformSecureSessionStore::readAuthHash() {
    co_return co_await readValue(kAuthHash);
}

QCoro::Task<std::optional<QString>> PlatformSecureSessionStore::readAccountName() {
    co_return co_await readValue(kAccountName);
}

QCoro::Task<std::optional<QString>> PlatformSecureSessionStore::readPreferredDeviceId() {
    co_return nonEmpty(co_await readValue(kPreferredDeviceId));
}

QCoro::Task<std::optional<DeviceSecret>> PlatformSecureSessionStore::readDeviceSecret() {
    // All three values come from one snapshot; separate reads could straddle a change.
    const VaultValues values = co_await readVault();
    const QString id = values.value(kDeviceId);
    const QString username = values.value(kDeviceUsername);
    const QString password = values.value(kDevicePassword);
    if (id.isEmpty() || username.isEmpty() || password.isEmpty()) {
        co_return std::nullopt;
    }
    co_return DeviceSecret({.id = id, .username = username, .password = password});
}

// The vault is cleared first. If an old separate item then refuses to go, the caller sees the
// failure, but the vault no longer holds the session.
QCoro::Task<> PlatformSecureSessionStore::clearSession() {
    const Edit removeSession = [](VaultValues& values) {
        for (const QString& key : kSessionKeys) {
            values.remove(key);
        }
    };
    co_await updateVault(removeSession);
    co_await clearLegacySessionSecrets();
}

QCoro::Task<> PlatformSecureSessionStore::resetVault(VaultValues keep) {
    // Removing and rewriting form one step, so no other queued change comes between them. Nothing
    // is decoded here, which lets a reset work on an item that loadVault refuses. The lambda is a
    // coroutine that reads its captures after suspending, so runSerially has to hold it until it
    // ends.
    const Step replaceItem = [this, keep]() -> QCoro::Task<> {
        co_await removeVaultItem();
        if (!keep.isEmpty()) {
            co_await writeVault(keep);
        }
    };
    co_await runSerially(replaceItem);
}

QCoro::Task<> PlatformSecureSessionStore::removeVaultItem() {
    // Done before the keychain is touched: a load still in flight then finds its generation
    // outdated and cannot put the old values back into the cache. If the removal fails, the next
    // access simply reads the item again.
    ++vaultGeneration_;
    cachedVault_.reset();
    loadingVault_.reset();
    const std::function<QCoro::Task<>()> remove = [this]() { return storage_.remove(kVaultItem); };
    co_await storageOperation(kResetVaultPhrase, remove);
}

// --- Serial chain and reads ----------------------------------------------------------------

QCoro::Task<> PlatformSecureSessionStore::runSerially(Step step) {
    // The tail is taken and replaced before anything suspends, so steps run in the order of the
    // calls: with A and then B, B waits for A's link and a third call for B's.
    const AsyncDone previous = mutationQueue_;
    AsyncDone mine;
    mutationQueue_ = mine;
    co_await previous;
    std::exception_ptr failure;
    try {
        co_await step();
    } catch (...) {
        failure = std::current_exception();
    }
    // The chain goes on whatever this step's outcome; only its caller sees the failure.
    mine.resolve({});
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The edit is captured by reference and lives in this frame until the step has run.
QCoro::Task<> PlatformSecureSessionStore::updateVault(Edit edit) {
    const Step change = [this, &edit]() { return applyEdit(edit); };
    co_await runSerially(change);
}

QCoro::Task<> PlatformSecureSessionStore::applyEdit(Edit edit) {
    // Loading belongs inside the step: two edits that began from the same values would overwrite
    // each other. A failed write leaves by exception before the cache is set, so the cache keeps
    // the values from before the edit.
    VaultValues values = co_await loadVault();
    edit(values);
    co_await writeVault(values);
    cachedVault_ = values;
}

QCoro::Task<VaultValues> PlatformSecureSessionStore::readVault() {
    // Waits for the changes queued at this moment, not for later ones. A step of the chain must
    // call loadVault instead, because here it would wait for its own end.
    const AsyncDone queued = mutationQueue_;
    co_await queued;
    co_return co_await loadVault();
}

QCoro::Task<std::optional<QString>> PlatformSecureSessionStore::readValue(QString key) {
    const VaultValues values = co_await readVault();
    const auto found = values.constFind(key);
    // Keeps a missing key apart from a stored empty text.
    if (found == values.constEnd()) {
        co_return std::nullopt;
    }
    co_return *found;
}

// --- Loading and writing -------------------------------------------------------------------

QCoro::Task<VaultValues> PlatformSecureSessionStore::loadVault() {
    if (cachedVault_) {
        // A copy: QCoro moves from an lvalue given to co_return.
        const VaultValues cached = *cachedVault_;
        co_return cached;
    }
    // Callers that arrive during a load share its outcome, so the item is read and migrated once
    // for all of them.
    if (!loadingVault_) {
        const AsyncOutcome<VaultValues> loading;
        loadingVault_ = loading;
        // Runs on by itself; everyone waits for the outcome.
        static_cast<void>(runLoad(loading, vaultGeneration_));
    }
    const AsyncOutcome<VaultValues> loading = *loadingVault_;
    co_return co_await loading;
}

QCoro::Task<> PlatformSecureSessionStore::runLoad(AsyncOutcome<VaultValues> outcome,
                                                  int generation) {
    std::optional<VaultValues> loaded;
    std::exception_ptr failure;
    // Nobody awaits this task, so a failure can reach the waiting callers only through the
    // outcome.
    try {
        loaded = co_await loadVaultFromStorage();
    } catch (...) {
        failure = std::current_exception();
    }
    // A load started at generation 0 and overtaken by a reset finds 1 here. It still answers its
    // own waiters but touches neither the cache nor a newer load.
    const bool current = generation == vaultGeneration_;
    // Released before the outcome is settled, so a caller that tries again after a failure starts
    // a new load instead of getting the old failure.
    if (current && loadingVault_ && loadingVault_->sameAs(outcome)) {
        loadingVault_.reset();
    }
    if (failure) {
        outcome.fail(failure);
        co_return;
    }
    if (current) {
        cachedVault_ = *loaded;
    }
    registerSecrets(*loaded);
    outcome.resolve(*loaded);
}

QCoro::Task<VaultValues> PlatformSecureSessionStore::loadVaultFromStorage() {
    const std::function<QCoro::Task<std::optional<QString>>()> readItem = [this]() {
        return storage_.read(kVaultItem);
    };
    const std::optional<QString> item = co_await storageOperation(kReadVaultPhrase, readItem);

    VaultValues values;
    if (!item) {
        // A first run, or the first run after a release that kept the key in an item of its own.
        // Reading that item is not a storage operation: its failure passes on as it is.
        const std::optional<QString> legacyKey = co_await storage_.read(kDatabaseKey);
        if (legacyKey && !legacyKey->isEmpty()) {
            values.insert(kDatabaseKey, *legacyKey);
        }
        if (!values.isEmpty()) {
            co_await writeVault(values);
        }
    } else {
        // An unreadable item is reported and left as it is. Starting over with an empty vault
        // would overwrite the database key it may hold.
        try {
            values = decodeVaultDocument(*item);
        } catch (const VaultFormatException& invalid) {
            log_.write(LogSeverity::warning, LogSource::storage, QStringLiteral("Operation failed"),
                       {.error = invalid.reason(),
                        .operation = QStringLiteral("secure_session_store._loadVaultFromStorage")});
            throw;
        }
    }

    // May read an old separate item, so it runs before the old items are erased.
    values = co_await migratePreferredDeviceId(values);

    if (values.value(kLegacySecretsRemoved) != kMigrationComplete) {
        // Every value is safe in the vault before anything is erased.
        if (!values.isEmpty()) {
            co_await writeVault(values);
        }
        co_await clearLegacySessionSecrets();
        // The marker is stored only once every old item is erased. A failure on the way leaves it
        // unset, and the next load tries again.
        VaultValues marked = values;
        marked.insert(kLegacySecretsRemoved, kMigrationComplete);
        co_await writeVault(marked);
        values = marked;
    }

    registerSecrets(values);
    co_return values;
}

QCoro::Task<> PlatformSecureSessionStore::writeVault(VaultValues values) {
    // Registered before the write, so that a failure logged by the write already meets a redactor
    // that knows the new values.
    registerSecrets(values);
    const QString text = encodeVaultDocument(values);
    const std::function<QCoro::Task<>()> writeItem = [this, text]() {
        return storage_.write(kVaultItem, text);
    };
    co_await storageOperation(kSaveVaultPhrase, writeItem);
}

// --- Migrations ----------------------------------------------------------------------------

QCoro::Task<VaultValues> PlatformSecureSessionStore::migratePreferredDeviceId(VaultValues values) {
    if (values.value(kLegacyDeviceIdMigrated) == kMigrationComplete) {
        registerSecrets(values);
        co_return values;
    }
    VaultValues migrated = values;
    // The preferred device is taken from the first source that has one: the vault's preferred id,
    // its device id, then the old item. With no preferred id and device id "d7", "d7" becomes the
    // preferred one and the old item is not read.
    try {
        const QString preferred = migrated.value(kPreferredDeviceId);
        const QString deviceId = migrated.value(kDeviceId);
        if (!preferred.isEmpty() || !deviceId.isEmpty()) {
            if (preferred.isEmpty()) {
                migrated.insert(kPreferredDeviceId, deviceId);
            }
        } else {
            const std::optional<QString> legacy = co_await readLegacyDeviceId();
            // The placeholder that eraseLegacySecret leaves behind is not a device id.
            if (legacy && !legacy->isEmpty() && *legacy != kErasedCredential) {
                migrated.insert(kPreferredDeviceId, *legacy);
            }
        }
    } catch (...) {
        log_.write(LogSeverity::warning, LogSource::storage, QStringLiteral("Operation failed"),
                   {.error = std::current_exception(),
                    .operation = QStringLiteral("secure_session_store._migratePreferredDeviceId")});
    }
    // Set after a failed read too: losing the preference is accepted, and the old item is not
    // asked again. The write stands outside the try block, so its failure does fail the load.
    migrated.insert(kLegacyDeviceIdMigrated, kMigrationComplete);
    co_await writeVault(migrated);
    co_return migrated;
}

QCoro::Task<std::optional<QString>> PlatformSecureSessionStore::readLegacyDeviceId() {
    co_return co_await storage_.read(kDeviceId);
}

// The first refusal ends the loop and leaves the remaining items for a later call.
QCoro::Task<> PlatformSecureSessionStore::clearLegacySessionSecrets() {
    for (const QString& key : kSessionKeys) {
        const std::function<QCoro::Task<>()> erase = [this, key]() {
            return eraseLegacySecret(key);
        };
        co_await storageOperation(kRemoveCredentialPhrase, erase);
    }
}

QCoro::Task<> PlatformSecureSessionStore::eraseLegacySecret(QString key) {
    // The failure is copied out because a handler may not contain co_await, and the fallback below
    // needs it.
    std::optional<KeychainFailure> refusal;
    try {
        co_await storage_.remove(key);
        co_return;
    } catch (const KeychainFailure& failure) {
        refusal = failure;
    }
    log_.error(LogSource::storage, QStringLiteral("secure_session_store._eraseLegacySecret"),
               LogFailure(*refusal));
    // A failure without a readable code compares unequal and is passed on as well. It leaves as a
    // KeychainFailure, which the surrounding storageOperation translates.
    if (nativeErrorCode(*refusal) != kInvalidOwnerEdit) {
        throw *refusal;
    }
    // The keychain lets the item be overwritten, not deleted.
    co_await storage_.write(key, kErasedCredential);
    // Read back to prove the overwrite took effect; a missing item counts as cleared.
    const std::optional<QString> left = co_await storage_.read(key);
    if (left && *left != kErasedCredential) {
        throw SecureStorageException(kVerifyCleanupPhrase, QStringLiteral("cleanup_incomplete"));
    }
}

// --- Keychain access -----------------------------------------------------------------------

QCoro::Task<std::optional<QString>> PlatformSecureSessionStore::storageOperation(
    QString phrase, std::function<QCoro::Task<std::optional<QString>>()> action) {
    // Only a KeychainFailure is translated into the vault's own exception; other exceptions pass
    // through unchanged.
    std::optional<KeychainFailure> refusal;
    try {
        co_return co_await action();
    } catch (const KeychainFailure& failure) {
        refusal = failure;
    }
    throw storageFailure(phrase, *refusal);
}

// The same translation for actions without a result.
QCoro::Task<> PlatformSecureSessionStore::storageOperation(QString phrase,
                                                           std::function<QCoro::Task<>()> action) {
    std::optional<KeychainFailure> refusal;
    try {
        co_await action();
        co_return;
    } catch (const KeychainFailure& failure) {
        refusal = failure;
    }
    throw storageFailure(phrase, *refusal);
}

// Logs the failure and returns the exception for the caller to throw. A missing keychain service
// has its own form; otherwise the exception carries the short numeric code, or "unavailable" when
// there is none.
SecureStorageException PlatformSecureSessionStore::storageFailure(const QString& phrase,
                                                                  const KeychainFailure& failure) {
    log_.error(LogSource::storage, logOperationFor(failure.action()), LogFailure(failure));
    if (failure.serviceMissing()) {
        return SecureStorageException::keyringMissing(phrase);
    }
    return SecureStorageException(phrase,
                                  nativeErrorCode(failure).value_or(QStringLiteral("unavailable")));
}

QString PlatformSecureSessionStore::newDatabaseKey() {
    // The 32 random bytes become 44 characters of URL-style Base64, the last one a padding "=".
    std::array<std::uint8_t, kDatabaseKeyBytes> bytes{};
    random_.fillBytes(bytes);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size())
                                   .toBase64(QByteArray::Base64UrlEncoding));
}

void PlatformSecureSessionStore::registerSecrets(const VaultValues& values) {
    QStringList secrets;
    for (const QString& key : secretKeys()) {
        // A key without a value adds an empty text to the list.
        secrets << values.value(key);
    }
    log_.redactor().registerSecrets(secrets);
}

}  // namespace nembra
