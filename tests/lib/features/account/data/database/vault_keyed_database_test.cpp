/*
 * Checks how a database is opened with the key kept in the keychain vault, from a first run to a
 * lost key, an unreadable vault and a keychain that refuses to be read. Each test prepares the
 * folder and the in-memory keychain separately, so the two can disagree, then opens the database
 * through the vault. The result tells whether the file was moved aside and whether the vault was
 * reset, and the tests compare this with the stored key, the session and the log. Old keys are
 * looked for in the log as well, since they must not appear there.
 */
#include "lib/features/account/data/database/vault_keyed_database.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/account/data/session_store/secure_vault.h"
#include "support/database_test_support.h"
#include "support/fake_random_source.h"
#include "support/fake_time.h"
#include "support/in_memory_keychain_store.h"

namespace nembra {
namespace {

using testing::await;

class VaultKeyedDatabaseTest : public ::testing::Test {
protected:
    RecoveredAppDatabase open() {
        return await(openDatabaseWithVaultKey(vault, folder.path(), time, log));
    }

    // A database file with a session in it, written under `key`.
    void writeFileUnder(const QString& key) {
        // Opens the file directly, without the vault, so the keychain learns nothing of `key`. The
        // database is local and is gone before the test opens the folder again.
        AppDatabase database(openEncryptedDatabase(key, folder.path()), time);
        await(database.saveSession(UserSession(
            {.userId = "u1", .accountId = "a1", .accountName = "acme", .username = "jo"})));
    }

    QString loggedText() {
        QStringList lines;
        for (const AppLogEntry& entry : log.entries()) {
            lines << entry.text();
        }
        return lines.join('\n');
    }

    // Members are built in this order, and later ones are given earlier ones: the log takes the
    // clock and the redactor, the vault takes the keychain, the log and the random source. Keep
    // the order when adding a member.
    testing::WithCoreApplication application;
    QTemporaryDir folder;
    testing::FakeTime time;
    LogRedactor redactor{AppLog::newSessionId()};
    AppLog log{time, time, redactor, QString()};
    testing::InMemoryKeychainStore keychain;
    ortane::testing::FakeRandomSource random;
    PlatformSecureSessionStore vault{keychain, log, random};
};

TEST_F(VaultKeyedDatabaseTest, AFirstRunMakesTheKeyAndTheFileAndKeepsUsingThem) {
    auto opened = open();
    EXPECT_EQ(opened.movedAsideTo, std::nullopt);
    await(opened.database->writePreference("appearance", "dark"));
    const QString key = await(vault.readOrCreateDatabaseKey());
    EXPECT_EQ(key.size(), 44);
    // Releases the first database, so the second open has to work from the file and the stored key
    // alone.
    opened.database.reset();

    auto again = open();
    EXPECT_EQ(again.movedAsideTo, std::nullopt);
    EXPECT_EQ(await(again.database->readPreference("appearance")), "dark");
    EXPECT_EQ(await(vault.readOrCreateDatabaseKey()), key);
    EXPECT_TRUE(log.entries().isEmpty());
}

TEST_F(VaultKeyedDatabaseTest, ALostKeyMovesTheOldFileAsideAndStartsAfreshWithANewKey) {
    // The keychain is still empty, so the vault makes a new key that cannot open this file.
    writeFileUnder(testing::vaultStyleKey('a'));

    auto opened = open();
    ASSERT_TRUE(opened.movedAsideTo);
    // An empty keychain is not an unreadable vault: the key is new, but nothing was reset.
    EXPECT_FALSE(opened.vaultReset);
    EXPECT_TRUE(QFileInfo::exists(*opened.movedAsideTo));
    EXPECT_NE(await(vault.readOrCreateDatabaseKey()), testing::vaultStyleKey('a'));
    EXPECT_EQ(await(opened.database->currentSession()), std::nullopt) << "the user signs in again";
    EXPECT_TRUE(loggedText().contains("moved aside"));
}

TEST_F(VaultKeyedDatabaseTest, AnUnreadableVaultIsReplacedAndTheFileItKeyedMovedAside) {
    const QString oldKey = testing::vaultStyleKey('a');
    // The text is not JSON, so no key can be recovered from it. It carries the old key so that the
    // last check can prove the log does not repeat the item's content.
    keychain.items[vault_keys::kVaultItem] = "not a vault " + oldKey;
    writeFileUnder(oldKey);

    auto opened = open();
    ASSERT_TRUE(opened.movedAsideTo);
    EXPECT_TRUE(opened.vaultReset);
    const QString newKey = await(vault.readOrCreateDatabaseKey());
    EXPECT_NE(newKey, oldKey);
    // Reads the raw keychain item, to show that the replacement was stored in a form that decodes
    // and holds a key.
    EXPECT_TRUE(decodeVaultDocument(keychain.items.at(vault_keys::kVaultItem))
                    .contains(vault_keys::kDatabaseKey));
    EXPECT_EQ(await(vault.readAccessToken()), std::nullopt);
    const QString logged = loggedText();
    EXPECT_TRUE(logged.contains("secure credential vault cannot be read (the item is not JSON"))
        << logged.toStdString();
    EXPECT_TRUE(logged.contains("with a new database key"));
    EXPECT_TRUE(logged.contains("moved aside"));
    EXPECT_FALSE(logged.contains(oldKey)) << "the old key is never logged";
}

// A vault of another version, or with a value that is not text, still holds a readable key:
// the new vault keeps it (and the preferred device), so the database and what it remembers stay.
TEST_F(VaultKeyedDatabaseTest, AnUnreadableVaultKeepsTheDatabaseKeyItStillHolds) {
    const QString oldKey = testing::vaultStyleKey('a');
    // The first document has version 2 and an access token; the second has version 1 and a number,
    // 5, where text is expected. Either one makes the vault unreadable as a whole while its key
    // can still be picked out.
    for (const QString& document :
         {QString(R"({"version":2,"values":{"com.nembra.kolvane.database.key":"%1",)"
                  R"("com.nembra.kolvane.device.preferred_id":"dev-7",)"
                  R"("com.nembra.kolvane.auth.access_token":"tok"}})")
              .arg(oldKey),
          QString(R"({"version":1,"values":{"com.nembra.kolvane.database.key":"%1",)"
                  R"("com.nembra.kolvane.device.preferred_id":"dev-7","odd":5}})")
              .arg(oldKey)}) {
        QDir(folder.path()).removeRecursively();
        // The removal deletes the folder itself, so it has to be made again before a file can be
        // written.
        QDir().mkpath(folder.path());
        keychain.items[vault_keys::kVaultItem] = document;
        writeFileUnder(oldKey);
        // A new store for each document, so nothing held by the store of the round before can
        // affect this one.
        PlatformSecureSessionStore fresh{keychain, log, random};

        auto opened = await(openDatabaseWithVaultKey(fresh, folder.path(), time, log));
        EXPECT_TRUE(opened.vaultReset);
        EXPECT_EQ(opened.movedAsideTo, std::nullopt) << "the database still opens";
        ASSERT_TRUE(await(opened.database->currentSession()));
        EXPECT_EQ(await(fresh.readOrCreateDatabaseKey()), oldKey);
        EXPECT_EQ(await(fresh.readPreferredDeviceId()), "dev-7");
        // Only the first document had a token, "tok", and it is dropped even though the key beside
        // it is kept.
        EXPECT_EQ(await(fresh.readAccessToken()), std::nullopt) << "the session is not kept";
        EXPECT_TRUE(loggedText().contains("that keeps its database key"));
        EXPECT_FALSE(loggedText().contains(oldKey));
    }
}

TEST_F(VaultKeyedDatabaseTest, AKeychainThatRefusesToReadChangesNothing) {
    writeFileUnder(testing::vaultStyleKey('a'));
    const QStringList before = QDir(folder.path()).entryList(QDir::Files);
    // A failed read says nothing about what the vault holds, so it must not be treated as a lost
    // key: the exception goes to the caller, the files keep their names and the vault item is not
    // removed.
    keychain.addFault({.action = KeychainAction::read, .code = "-25308", .message = "locked"});

    EXPECT_THROW(open(), SecureStorageException);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), before);
    EXPECT_EQ(keychain.count(KeychainAction::remove, vault_keys::kVaultItem), 0u);
}

}  // namespace
}  // namespace nembra
