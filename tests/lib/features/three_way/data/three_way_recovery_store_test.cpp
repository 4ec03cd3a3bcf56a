/*
 * Checks that recovery records survive in the encrypted database as JSON text, one preference per
 * owner. Tests go through the store for normal use and through the database directly to see or
 * plant the raw text. A record is a request id plus an operation id that may be absent.
 */
#include "lib/features/three_way/data/three_way_recovery_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "lib/core/storage/encrypted_database.h"
#include "lib/features/account/data/database/app_database.h"
#include "support/database_test_support.h"
#include "support/fake_time.h"

namespace nembra {
namespace {

using testing::await;

// Both owners differ only in their last element, so a key that ignored it would mix up their
// records.
const QString kDesk = R"(["a1","u1","desk"])";
const QString kLaptop = R"(["a1","u1","laptop"])";

class ThreeWayRecoveryStoreTest : public ::testing::Test {
protected:
    // Reads past the store, which pins the key prefix and the exact text that later reads depend
    // on.
    std::optional<QString> storedText(const QString& owner) {
        return await(database.readPreference("three_way_recovery:" + owner));
    }

    // Members are destroyed in reverse order: the store goes before the database it uses, and the
    // database before the folder holding its files.
    testing::WithCoreApplication application;
    QTemporaryDir folder;
    testing::FakeTime time;
    AppDatabase database{openEncryptedDatabase(testing::vaultStyleKey(), folder.path()), time};
    DatabaseThreeWayRecoveryStore store{database};
};

TEST_F(ThreeWayRecoveryStoreTest, RecordsAreKeptPerOwnerAndReplacedByTheNextWrite) {
    EXPECT_EQ(await(store.read(kDesk)), std::nullopt);
    await(store.write(kDesk, {"req-1", std::nullopt}));
    // A missing operation id is written as an explicit null rather than left out.
    EXPECT_EQ(storedText(kDesk),
              std::optional<QString>(R"({"requestId":"req-1","operationId":null})"));
    EXPECT_EQ(await(store.read(kDesk)), (ThreeWayRecovery{"req-1", std::nullopt}));

    await(store.write(kLaptop, {"req-9", "op \"9\""}));
    EXPECT_EQ(storedText(kLaptop),
              std::optional<QString>(R"({"requestId":"req-9","operationId":"op \"9\""})"));
    await(store.write(kDesk, {"req-2", "op-2"}));
    EXPECT_EQ(await(store.read(kDesk)), (ThreeWayRecovery{"req-2", "op-2"}));
    EXPECT_EQ(await(store.read(kLaptop)), (ThreeWayRecovery{"req-9", "op \"9\""}));

    await(store.clear(kDesk));
    // Clearing an owner without a record is harmless, and the laptop's record must outlive both
    // calls.
    await(store.clear(kDesk));
    EXPECT_EQ(await(store.read(kDesk)), std::nullopt);
    EXPECT_TRUE(await(store.read(kLaptop)));
}

// The record has to outlast clearing the user data, as it may be needed to close an operation
// after the next sign-in.
TEST_F(ThreeWayRecoveryStoreTest, ASignOutLeavesTheRecordsInPlace) {
    await(store.write(kDesk, {"req-1", "op-1"}));
    await(database.clearUserData());
    EXPECT_EQ(await(store.read(kDesk)), (ThreeWayRecovery{"req-1", "op-1"}));
}

// A missing operationId reads as none and unknown keys are ignored, but a missing or mistyped
// requestId fails the read. Text that is not JSON throws invalid_argument, while JSON of the wrong
// shape throws runtime_error; neither type derives from the other, so the checks cannot be
// confused.
TEST_F(ThreeWayRecoveryStoreTest, AStoredValueThatIsNoRecordFailsTheReadAndStays) {
    const struct {
        const char* stored;
        std::optional<ThreeWayRecovery> read;  // none: the read fails
        bool isFormatError;
    } cases[] = {
        {R"({"requestId":"r"})", ThreeWayRecovery{"r", std::nullopt}, false},
        {R"({"requestId":"r","operationId":"o","extra":1})", ThreeWayRecovery{"r", "o"}, false},
        {"not json", std::nullopt, true},
        {R"(["r"])", std::nullopt, false},
        {R"({"requestId":7})", std::nullopt, false},
        {R"({"operationId":"o"})", std::nullopt, false},
        {R"({"requestId":"r","operationId":5})", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        await(database.writePreference("three_way_recovery:" + kDesk, c.stored));
        if (c.read) {
            EXPECT_EQ(await(store.read(kDesk)), c.read);
        } else if (c.isFormatError) {
            EXPECT_THROW(await(store.read(kDesk)), std::invalid_argument);
        } else {
            EXPECT_THROW(await(store.read(kDesk)), std::runtime_error);
        }
        // Reading must not delete or rewrite the text, even when it fails.
        EXPECT_EQ(storedText(kDesk), std::optional<QString>(c.stored));
    }
}

}  // namespace
}  // namespace nembra
