/*
 * Checks how account secrets are kept as one document in a single keychain item, how separate
 * items from earlier versions are moved into it or erased, and how keychain failures are reported.
 * Most tests run the store over an in-memory keychain, inject faults, and compare the stored item
 * with an expected set of values. The store loads the item on first use, migrates at that point,
 * and then answers reads from memory, so a second store over the same keychain is used to see what
 * was really saved. The last tests use the desktop's own keyring and skip themselves where none
 * can be reached.
 */
#include "lib/features/account/data/session_store/secure_vault.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QRandomGenerator>
#include <ostream>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/core/storage/qt_keychain_store.h"
#include "ortane/base/random_source.h"
#include "support/fake_random_source.h"
#include "support/fake_time.h"
#include "support/in_memory_keychain_store.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

using namespace vault_keys;
using testing::ensureCoreApplication;
using testing::InMemoryKeychainStore;

// Runs the task to its end and returns its value or throws its failure. It takes the task by
// value, so one held in a variable has to be moved in.
template <typename T>
T run(QCoro::Task<T> task) {
    return testing::runTask(std::move(task));
}

// The text of the failure the task ends with, or "no failure".
template <typename T>
QString failureOf(QCoro::Task<T> task) {
    // Catching std::exception covers format errors and keychain failures alike. A task that
    // succeeds gives a text that no expected message equals, so the comparison fails readably.
    try {
        run(std::move(task));
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
    return QStringLiteral("no failure");
}

QString plainVault(const VaultValues& values) {
    return encodeVaultDocument(values);
}

// The markers that loading leaves behind even on an empty keychain. Expected vaults start from
// these, and with them present a later load does not migrate again.
const VaultValues kMigrated{{kLegacySecretsRemoved, kMigrationComplete},
                            {kLegacyDeviceIdMigrated, kMigrationComplete}};

class VaultTest : public ::testing::Test {
protected:
    VaultTest() { ensureCoreApplication(); }

    // A second run of the program over the same keychain.
    std::unique_ptr<PlatformSecureSessionStore> restart() {
        // The new store has nothing loaded, so what it returns comes from the keychain.
        return std::make_unique<PlatformSecureSessionStore>(store, log, random);
    }

    // at() throws if the item was never written, which fails the test instead of passing as an
    // empty vault.
    VaultValues storedVault() const { return decodeVaultDocument(store.items.at(kVaultItem)); }

    bool logged(LogSeverity level, const QString& operation) {
        for (const AppLogEntry& entry : log.entries()) {
            if (entry.level() == level && entry.operation() == operation) {
                return true;
            }
        }
        return false;
    }

    // The order of these members matters: each is built after the ones it refers to and destroyed
    // before them. The log needs the clock and the redactor, and the vault needs the store, log
    // and random source.
    nembra::testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    InMemoryKeychainStore store;
    ortane::testing::FakeRandomSource random;
    PlatformSecureSessionStore vault{store, log, random};
};

TEST_F(VaultTest, FirstRunWritesTheMarkersThenOneStableDatabaseKey) {
    EXPECT_EQ(run(vault.readAccessToken()), std::nullopt);
    // A mere read is enough to create the vault item, because loading saves the markers.
    EXPECT_EQ(storedVault(), kMigrated);

    const QString key = run(vault.readOrCreateDatabaseKey());
    // This is the shape of 32 bytes in padded, URL-safe Base64: 11 groups of 4 characters are 44,
    // the last one ending in "=", with "-" and "_" in place of "+" and "/".
    EXPECT_EQ(key.size(), 44);
    EXPECT_TRUE(key.endsWith(QLatin1Char('=')));
    EXPECT_FALSE(key.contains(QLatin1Char('+')) || key.contains(QLatin1Char('/')));
    EXPECT_EQ(run(vault.readOrCreateDatabaseKey()), key);
    EXPECT_EQ(storedVault().value(kDatabaseKey), key);
    // The key is handed to the redactor as soon as it is known, so that it can be kept out of the
    // log.
    EXPECT_TRUE(redactor.secrets().contains(key));

    const std::size_t writes = store.count(KeychainAction::write, kVaultItem);
    EXPECT_EQ(run(restart()->readOrCreateDatabaseKey()), key);
    // A second run finds both markers and the key in place, so it has no reason to write.
    EXPECT_EQ(store.count(KeychainAction::write, kVaultItem), writes);
}

TEST_F(VaultTest, EarlierItemsMoveIntoTheVaultAndTheOldSessionIsErased) {
    // Separate items of the earlier layout, with no vault yet. The database key and device id have
    // to survive, while the token and password are dropped rather than moved, so the user signs in
    // again.
    store.items = {{kDatabaseKey, "earlier-key"},
                   {kDeviceId, "device-7"},
                   {kAccessToken, "old-token"},
                   {kDevicePassword, "old-password"}};

    EXPECT_EQ(run(vault.readOrCreateDatabaseKey()), "earlier-key");
    EXPECT_EQ(run(vault.readPreferredDeviceId()), "device-7");
    EXPECT_EQ(run(vault.readAccessToken()), std::nullopt);
    EXPECT_EQ(run(vault.readDeviceSecret()), std::nullopt);
    for (const QString& key : kSessionKeys) {
        EXPECT_FALSE(store.items.contains(key)) << key.toStdString();
    }
    VaultValues expected = kMigrated;
    expected.insert(kDatabaseKey, "earlier-key");
    expected.insert(kPreferredDeviceId, "device-7");
    EXPECT_EQ(storedVault(), expected);
    EXPECT_TRUE(redactor.secrets().contains("earlier-key"));
    // Four reads were made above, but the item is fetched once and then served from memory.
    EXPECT_EQ(store.count(KeychainAction::read, kVaultItem), 1u);
}

TEST_F(VaultTest, PrefixedFormIsReadAndWrittenBackPlain) {
    VaultValues values = kMigrated;
    values.insert(kAccessToken, "token-ü");
    // The alternative form is a prefix followed by the Base64 of the document's UTF-8 bytes. The
    // "ü" in the token would come out wrong if the bytes were decoded as Latin-1.
    store.items[kVaultItem] =
        kVaultBase64Prefix +
        QString::fromLatin1(plainVault(values).toUtf8().toBase64(QByteArray::Base64UrlEncoding));

    EXPECT_EQ(run(vault.readAccessToken()), "token-ü");
    run(vault.writeAccessToken("token-2"));
    values.insert(kAccessToken, "token-2");
    // The first change after reading the prefixed form saves the whole vault as plain text.
    EXPECT_EQ(store.items.at(kVaultItem), plainVault(values));
    EXPECT_TRUE(store.items.at(kVaultItem).startsWith(R"({"version":1,"values":{)"));
}

TEST_F(VaultTest, AnItemThatIsNotAVaultFailsUntilTheVaultIsReset) {
    const QString invalid = VaultFormatException::kMessage;
    const struct {
        const char* name;
        // The cases fail at different stages: wrong version, a value that is not text, no values,
        // a top level that is no object, text cut short, and characters outside the Base64
        // alphabet. All give the same message.
        QString item;
    } cases[] = {
        {"version 2", R"({"version":2,"values":{}})"},
        {"number value", R"({"version":1,"values":{"com.nembra.kolvane.auth.hash":5}})"},
        {"values missing", R"({"version":1})"},
        {"array", R"([1])"},
        {"not JSON", "{\"version\":1,"},
        {"bad base64", kVaultBase64Prefix + "@@@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryKeychainStore keychain;
        keychain.items = {{kVaultItem, c.item}};
        PlatformSecureSessionStore broken(keychain, log, random);
        EXPECT_EQ(failureOf(broken.readAccessToken()), invalid);
        EXPECT_EQ(failureOf(broken.writeAccessToken("t")), invalid);
        // The write has to fail as well and leave the item as it was; otherwise a vault that
        // cannot be read would be replaced by one holding just the new token.
        EXPECT_EQ(keychain.items.at(kVaultItem), c.item);

        // A reset is the way out: it replaces the item without needing to read it, and the same
        // store object works again afterwards.
        run(broken.resetVault({}));
        EXPECT_EQ(run(broken.readAccessToken()), std::nullopt);
        run(broken.writeAccessToken("fresh"));
        EXPECT_EQ(run(broken.readAccessToken()), "fresh");
    }
    EXPECT_TRUE(logged(LogSeverity::warning, "secure_session_store._loadVaultFromStorage"));
}

TEST_F(VaultTest, DeviceSecretNeedsAllThreeValuesAndClearSessionKeepsThePreferredDevice) {
    const QString key = run(vault.readOrCreateDatabaseKey());
    run(vault.writeSession("token", "acme", "hash"));
    // An empty password counts as absent, so no device secret is returned even though id and user
    // name are set.
    run(vault.writeDeviceSecret("device-1", "", "user"));
    EXPECT_EQ(run(vault.readDeviceSecret()), std::nullopt);

    // The arguments are id, password, user name, whereas DeviceSecret below lists the user name
    // before the password. Both are strings, so the compiler would not notice a swap.
    run(vault.writeDeviceSecret("device-1", "secret", "user"));
    EXPECT_EQ(run(vault.readDeviceSecret()),
              DeviceSecret({.id = "device-1", .username = "user", .password = "secret"}));
    // The device was never named as preferred; writing its secret did that.
    EXPECT_EQ(run(vault.readPreferredDeviceId()), "device-1");
    EXPECT_EQ(run(vault.readAuthHash()), "hash");
    EXPECT_EQ(run(vault.readAccountName()), "acme");
    EXPECT_TRUE(redactor.secrets().contains("secret"));

    run(vault.clearSession());
    EXPECT_EQ(run(vault.readDeviceSecret()), std::nullopt);
    EXPECT_EQ(run(vault.readAccessToken()), std::nullopt);
    EXPECT_EQ(run(vault.readAuthHash()), std::nullopt);
    EXPECT_EQ(run(vault.readPreferredDeviceId()), "device-1");
    // Read through a new store, so this shows that clearing the session kept the database key in
    // the keychain too.
    EXPECT_EQ(run(restart()->readOrCreateDatabaseKey()), key);
    VaultValues expected = kMigrated;
    expected.insert(kDatabaseKey, key);
    expected.insert(kPreferredDeviceId, "device-1");
    EXPECT_EQ(storedVault(), expected);
}

TEST_F(VaultTest, ChangesStartedTogetherRunInOrderAndReadsSeeThem) {
    // Loads and migrates first, so that the write count below starts after the write that saves
    // the markers.
    run(vault.readAccessToken());
    const std::size_t writesBefore = store.count(KeychainAction::write, kVaultItem);

    // A QCoro task starts running when it is called, so all three operations are under way before
    // any is awaited. The read has to queue behind both changes, which is why it gives
    // "account-2".
    QCoro::Task<> first = vault.writeSession("token-1", "account-1", "hash-1");
    QCoro::Task<> second = vault.writeSession("token-2", "account-2", "hash-2");
    QCoro::Task<std::optional<QString>> read = vault.readAccountName();
    EXPECT_EQ(run(std::move(read)), "account-2");
    run(std::move(first));
    run(std::move(second));

    EXPECT_EQ(storedVault().value(kAccessToken), "token-2");
    // Each change saves the item once; the two are not merged into one write.
    EXPECT_EQ(store.count(KeychainAction::write, kVaultItem), writesBefore + 2);
    EXPECT_EQ(store.count(KeychainAction::read, kVaultItem), 1u);
}

TEST_F(VaultTest, AFailedChangeKeepsTheOldValuesAndDoesNotBlockTheNext) {
    run(vault.writeAccessToken("before"));
    // The fault applies once, so it hits the "lost" write and leaves the one queued behind it to
    // succeed.
    store.addFault({.action = KeychainAction::write,
                    .key = kVaultItem,
                    .code = "-25308",
                    .message = "interaction not allowed",
                    .once = true});

    QCoro::Task<> failing = vault.writeAccessToken("lost");
    QCoro::Task<> next = vault.writeAccessToken("after");
    EXPECT_EQ(failureOf(std::move(failing)),
              "Secure storage could not save the account vault (code -25308).");
    // Awaited before next, yet it already sees "after", because it lines up behind that change.
    EXPECT_EQ(run(vault.readAccessToken()), "after");
    run(std::move(next));
    EXPECT_TRUE(logged(LogSeverity::error, "secure_session_store._writeItem"));
    EXPECT_FALSE(logged(LogSeverity::error, "secure_session_store._readItem"));
}

TEST_F(VaultTest, KeychainRefusalsNameTheOperationAndTheirCode) {
    // Shows where the code in the text comes from. A plain "5" is used as it is; for
    // "errSecAuthFailed" the number -25293 is taken from the message; "123456789" is not accepted
    // and its message offers no number, so the text says "unavailable". With serviceMissing set,
    // the text explains what to start and names no code.
    const struct {
        KeychainAction action;
        QString key;
        QString code;
        QString message;
        QString text;
        QString loggedOperation;
        bool serviceMissing = false;
    } cases[] = {
        {KeychainAction::read, kVaultItem, "5", "no backend",
         "Secure storage could not read the account vault (code 5).",
         "secure_session_store._readItem"},
        {KeychainAction::read, kVaultItem, "errSecAuthFailed", "Code: -25293, Message: denied",
         "Secure storage could not read the account vault (code -25293).",
         "secure_session_store._readItem"},
        {KeychainAction::read, kVaultItem, "123456789", "Code: x, no number",
         "Secure storage could not read the account vault (code unavailable).",
         "secure_session_store._readItem"},
        {KeychainAction::write, kVaultItem, "7", "locked",
         "Secure storage could not save the account vault (code 7).",
         "secure_session_store._writeItem"},
        {KeychainAction::remove, kAuthHash, "-25300", "not allowed",
         "Secure storage could not remove a migrated credential (code -25300).",
         "secure_session_store._deleteItem"},
        {KeychainAction::read, kVaultItem, "7",
         "The name org.freedesktop.secrets was not provided by any .service files",
         "Secure storage could not read the account vault because no keyring service is running "
         "on this desktop. Start your desktop’s keyring (such as GNOME Keyring or KWallet), then "
         "try again.",
         "secure_session_store._readItem", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Each round has its own log, because several rows expect the same operation and an entry
        // from an earlier row would satisfy the search.
        nembra::testing::FakeTime clock;
        LogRedactor cleaner{QStringLiteral("salt")};
        AppLog journal{clock, clock, cleaner, QString()};
        InMemoryKeychainStore keychain;
        keychain.addFault({.action = c.action,
                           .key = c.key,
                           .code = c.code,
                           .message = c.message,
                           .serviceMissing = c.serviceMissing});
        PlatformSecureSessionStore refused(keychain, journal, random);

        // Reading the token triggers the first load, so refused reads, writes and removals all
        // surface here. The row for kAuthHash fails although no such item exists, so loading tries
        // the removal without finding the item first.
        EXPECT_EQ(failureOf(refused.readAccessToken()), c.text);
        bool found = false;
        for (const AppLogEntry& entry : journal.entries()) {
            found = found ||
                    (entry.level() == LogSeverity::error && entry.operation() == c.loggedOperation);
        }
        EXPECT_TRUE(found);

        // A failed load is not kept: the next read asks the keychain again.
        keychain.clearFaults();
        EXPECT_EQ(run(refused.readAccessToken()), std::nullopt);
    }
}

TEST_F(VaultTest, AnEarlierItemThatCannotBeDeletedIsOverwrittenWithTheMarker) {
    store.items = {{kAuthHash, "old-hash"}};
    // This refusal makes the store fall back to overwriting the item, unlike the -25300 refusal in
    // the table above, which fails the load at once.
    store.addFault({.action = KeychainAction::remove,
                    .key = kAuthHash,
                    .code = "-25244",
                    .message = "invalid owner edit"});
    // The overwrite is dropped too, so the old hash is still there when the store checks its work,
    // and the load fails instead of reporting the credential as cleared.
    store.ignoredWrites = {kAuthHash};

    EXPECT_EQ(failureOf(vault.readAuthHash()),
              "Secure storage could not verify that a migrated credential was cleared (code "
              "cleanup_incomplete).");
    EXPECT_TRUE(logged(LogSeverity::error, "secure_session_store._eraseLegacySecret"));

    store.ignoredWrites.clear();
    EXPECT_EQ(run(vault.readAuthHash()), std::nullopt);
    // The item cannot be deleted, so it stays under its old name holding the marker, and the vault
    // counts as migrated.
    EXPECT_EQ(store.items.at(kAuthHash), kErasedCredential);
    EXPECT_EQ(storedVault(), kMigrated);
}

TEST_F(VaultTest, EarlierDeviceItemsMigrateOnlyWhenUsable) {
    // The preferred device is chosen in order: the vault's own preferred value, then its device
    // id, then the earlier item. So with "d1" in the vault and "legacy" outside, the result is
    // "d1". The erased marker is not taken for a device id, and a vault already marked as migrated
    // does not look at the earlier item.
    const struct {
        const char* name;
        VaultValues vault;
        std::optional<QString> legacyDeviceId;
        bool legacyReadFails;
        std::optional<QString> preferred;
    } cases[] = {
        {"device id becomes preferred", {{kDeviceId, "d1"}}, "legacy", false, "d1"},
        {"preferred kept",
         {{kDeviceId, "d1"}, {kPreferredDeviceId, "p"}},
         std::nullopt,
         false,
         "p"},
        {"earlier item", {}, "legacy", false, "legacy"},
        {"erased marker ignored", {}, kErasedCredential, false, std::nullopt},
        {"earlier read refused", {}, std::nullopt, true, std::nullopt},
        {"already migrated",
         {{kLegacyDeviceIdMigrated, kMigrationComplete}},
         "legacy",
         false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryKeychainStore keychain;
        keychain.items[kVaultItem] = plainVault(c.vault);
        if (c.legacyDeviceId) {
            keychain.items[kDeviceId] = *c.legacyDeviceId;
        }
        if (c.legacyReadFails) {
            keychain.addFault({.action = KeychainAction::read, .key = kDeviceId, .code = "9"});
        }
        PlatformSecureSessionStore migrating(keychain, log, random);
        EXPECT_EQ(run(migrating.readPreferredDeviceId()), c.preferred);
        // The marker is set even when reading the earlier item was refused. That refusal costs the
        // preference and a warning, but does not fail the load.
        EXPECT_EQ(decodeVaultDocument(keychain.items.at(kVaultItem)).value(kLegacyDeviceIdMigrated),
                  kMigrationComplete);
    }
    EXPECT_TRUE(logged(LogSeverity::warning, "secure_session_store._migratePreferredDeviceId"));
}

TEST_F(VaultTest, AFailedReadOfTheEarlierDatabaseKeyPassesOnUnchanged) {
    store.addFault({.action = KeychainAction::read,
                    .key = kDatabaseKey,
                    .code = "3",
                    .message = "denied",
                    .once = true});
    // The keychain's own text comes through here, not the "Secure storage could not..." wording.
    // The call must fail rather than create a new key, because an earlier key may exist that
    // merely could not be read.
    EXPECT_EQ(failureOf(vault.readOrCreateDatabaseKey()), "Keychain read failed (code 3): denied");
    EXPECT_EQ(run(vault.readOrCreateDatabaseKey()).size(), 44);
}

// Against the desktop's own Secret Service; skipped where none is reachable.
class RealKeyringTest : public ::testing::Test {
protected:
    // The random part is 64 bits written as 16 hexadecimal digits, so runs do not meet each
    // other's items or those of an installed program.
    RealKeyringTest()
        : keychain(QStringLiteral("com.nembra.kolvane.test.%1")
                       .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))) {
        ensureCoreApplication();
    }

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "no session bus";
        }
        try {
            // A session bus alone does not prove that a keyring answers on it, so one item is
            // written and removed before the tests rely on it.
            run(keychain.write("probe", "probe"));
            run(keychain.remove("probe"));
        } catch (const KeychainFailure& failure) {
            GTEST_SKIP() << "no usable Secret Service: " << failure.what();
        }
    }

    void TearDown() override {
        // GoogleTest calls this after a skipped SetUp too, when every removal may fail. Each key
        // has its own try block, so one refusal does not leave the remaining items behind.
        for (const QString& key : kSessionKeys + QStringList{kVaultItem, kDatabaseKey}) {
            try {
                run(keychain.remove(key));
            } catch (const KeychainFailure&) {
            }
        }
    }

    QtKeychainStore keychain;
    nembra::testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    ortane::SecureRandomSource random;
};

TEST_F(RealKeyringTest, StoreReadsWritesAndDeletesItems) {
    EXPECT_EQ(run(keychain.read(kVaultItem)), std::nullopt);
    run(keychain.write(kVaultItem, "value ü"));
    EXPECT_EQ(run(keychain.read(kVaultItem)), "value ü");
    run(keychain.remove(kVaultItem));
    EXPECT_EQ(run(keychain.read(kVaultItem)), std::nullopt);
    // Removing an item that is already gone must not be a failure.
    run(keychain.remove(kVaultItem));
}

TEST_F(RealKeyringTest, VaultMigratesWritesReadsAndClears) {
    run(keychain.write(kDatabaseKey, "earlier-key"));
    run(keychain.write(kAccessToken, "old-token"));

    {
        // This store lives only in the inner block, so the one built after it has to get
        // everything from the keyring.
        PlatformSecureSessionStore vault(keychain, log, random);
        EXPECT_EQ(run(vault.readOrCreateDatabaseKey()), "earlier-key");
        // The first use above already erased the earlier token from the keyring, before any new
        // session was written.
        EXPECT_EQ(run(keychain.read(kAccessToken)), std::nullopt);
        run(vault.writeSession("token", "acme", "hash"));
        run(vault.writeDeviceSecret("device-1", "secret", "user"));
    }

    PlatformSecureSessionStore nextRun(keychain, log, random);
    EXPECT_EQ(run(nextRun.readAccessToken()), "token");
    EXPECT_EQ(run(nextRun.readDeviceSecret()),
              DeviceSecret({.id = "device-1", .username = "user", .password = "secret"}));
    run(nextRun.clearSession());
    EXPECT_EQ(run(nextRun.readDeviceSecret()), std::nullopt);

    const VaultValues stored = decodeVaultDocument(*run(keychain.read(kVaultItem)));
    // After the clear, the key and the preferred device remain beside the markers, and nothing of
    // the session does.
    VaultValues expected = kMigrated;
    expected.insert(kDatabaseKey, "earlier-key");
    expected.insert(kPreferredDeviceId, "device-1");
    EXPECT_EQ(stored, expected);
}

// The real keychain on a desktop without a reachable session bus, as when no keyring runs: the
// vault's failure says what is missing and what to start, not the keychain's code. A process
// that already holds a session bus connection keeps it, so this runs in a process of its own.
TEST(MissingKeyringTest, TheFailureSaysNoKeyringRunsAndWhatToStart) {
    ensureCoreApplication();
    // Saved so that it can be put back before the first check; a test that ended early would leave
    // later tests with an address nobody answers on. If the variable was unset it comes back
    // empty, which RealKeyringTest::SetUp treats the same way.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nembra-test-bus");
    QtKeychainStore keychain(QStringLiteral("com.nembra.kolvane.test.missing"));
    nembra::testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    ortane::SecureRandomSource random;
    PlatformSecureSessionStore vault(keychain, log, random);
    const QString failure = failureOf(vault.readAccessToken());
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    // Success means that an open bus connection was reused and the changed address had no effect,
    // so there is nothing to judge.
    if (failure == "no failure") {
        GTEST_SKIP() << "this process reached a keyring before";
    }
    EXPECT_EQ(failure,
              "Secure storage could not read the account vault because no keyring service is "
              "running on this desktop. Start your desktop’s keyring (such as GNOME Keyring or "
              "KWallet), then try again.");
}

}  // namespace
}  // namespace nembra
