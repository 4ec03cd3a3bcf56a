/*
 * Runs AppDatabase on real encrypted files and checks what its callers can rely on: how values
 * read back, what a refresh keeps, what a failure leaves behind and when watchers hear of a
 * change. The tests mostly use the public calls, and go behind them with SQL inside a transaction
 * when a stored value is needed that those calls would not write. Single results come through
 * await, while watches deliver to callbacks as the event loop is driven. A fake clock and a fixed
 * time zone keep stored times and day names the same on any machine.
 */
#include "lib/features/account/data/database/app_database.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "lib/core/storage/encrypted_database.h"
#include "lib/core/storage/sql_errors.h"
#include "lib/features/account/data/database/app_database_rows.h"
#include "support/database_test_support.h"
#include "support/fake_time.h"
#include "support/small_filesystem.h"

namespace nembra {
namespace {

using testing::await;

// Passed to the database in place of the machine's own zone, so the expected texts do not depend
// on where the tests run.
const QTimeZone kBerlin("Europe/Berlin");

// The start time carries 750 milliseconds so that the loss of the fraction can be seen. The caller
// id number is set to an empty text, not left out, so that this value makes the round trip too.
UserSession session(const QString& accountId) {
    return UserSession(UserSession::Fields{
        .userId = "u1",
        .accountId = accountId,
        .accountName = "acme",
        .username = "jo",
        .firstName = "Jo",
        .lastName = "Smith",
        .isAdmin = true,
        .isAgent = true,
        .queueStatus = "ready",
        .queueSessionStartedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0, 750), kBerlin),
        .callerIdNumber = "",
        .callerIdOptions = {"+4930123", "+4930456"},
        .realm = "acme.example",
        .voicemailBoxId = "box1",
    });
}

Contact contact(const QString& id, const QString& name, bool favorite = false,
                bool hidden = false) {
    return Contact(Contact::Fields{.id = id,
                                   .name = name,
                                   .extension = "1" + id,
                                   .email = id + "@acme.example",
                                   .isFavorite = favorite,
                                   .isHidden = hidden});
}

// The record says not selected unless asked otherwise, which lets a refresh show whether the
// stored selection wins over it.
UserDevice device(const QString& id, const QString& name, bool selected = false) {
    return UserDevice(UserDevice::Fields{
        .id = id, .name = name, .username = "sip-" + id, .isInUse = true, .isSelected = selected});
}

// The test framework makes a new fixture object for each test, so each one starts with an empty
// folder and no database file.
class AppDatabaseTest : public ::testing::Test {
protected:
    AppDatabaseTest()
        : database(openEncryptedDatabase(testing::vaultStyleKey(), folder.path()), time, kBerlin) {}

    // The rows are turned into a plain value inside the transaction, and only that value leaves
    // it. Callers have to name T, because it cannot be deduced from a lambda passed as a
    // std::function.
    template <class T>
    T rawSelect(const QString& sql, std::function<T(const SqlRows&)> read) {
        return await(database.transaction<T>({}, [sql, read](AppDatabaseStatements& statements) {
            return read(statements.connection().select(sql));
        }));
    }

    // Writes each contact as its id and marks: a favourite "1" becomes "1*", a hidden "2" becomes
    // "2h". The arg call with several texts fills all places at once, so a percent sign in an id
    // would not be taken for a place.
    QStringList contactSummary(const QString& accountId) {
        QStringList summary;
        for (const Contact& c : await(database.transaction<QList<Contact>>(
                 {}, [accountId](AppDatabaseStatements& s) { return s.contacts(accountId); }))) {
            summary.append(QStringLiteral("%1%2%3").arg(c.id(), c.isFavorite() ? "*" : "",
                                                        c.isHidden() ? "h" : ""));
        }
        return summary;
    }

    // Returns a list and not one id, so that two devices selected at once would fail a test as
    // surely as none.
    QStringList selectedDevices(const QString& accountId) {
        QStringList ids;
        for (const UserDevice& d : await(database.devicesForAccount(accountId))) {
            if (d.isSelected()) {
                ids.append(d.id());
            }
        }
        return ids;
    }

    // Declared first, so the application object exists before the database is made and is
    // destroyed after it.
    testing::WithCoreApplication application;
    QTemporaryDir folder;
    testing::FakeTime time;
    // Declared last because its construction uses the folder and the clock. It is therefore also
    // destroyed before them.
    AppDatabase database;
};

TEST_F(AppDatabaseTest, ASessionReadsBackAsItWasSavedAndASecondSaveReplacesIt) {
    EXPECT_EQ(await(database.currentSession()), std::nullopt);
    await(database.saveSession(session("a1")));
    const std::optional<UserSession> read = await(database.currentSession());
    ASSERT_TRUE(read);
    // Only the fraction of a second is lost, and the time reads back in the database's zone.
    UserSession::Fields expected{
        .userId = "u1",
        .accountId = "a1",
        .accountName = "acme",
        .username = "jo",
        .firstName = "Jo",
        .lastName = "Smith",
        .isAdmin = true,
        .isAgent = true,
        .queueStatus = "ready",
        .queueSessionStartedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0), kBerlin),
        .callerIdNumber = "",
        .callerIdOptions = {"+4930123", "+4930456"},
        .realm = "acme.example",
        .voicemailBoxId = "box1"};
    EXPECT_EQ(*read, UserSession(expected));
    // Comparing two QDateTime values compares the moments and ignores their zones, so the zone
    // needs a check of its own.
    EXPECT_EQ(read->queueSessionStartedAt()->timeZone(), kBerlin);

    // The account id is unchanged, so this save has to replace the row; the count below stays at
    // 1.
    await(database.saveSession(session("a1").copyWith({.dndEnabled = true})));
    EXPECT_TRUE(await(database.currentSession())->dndEnabled());
    EXPECT_EQ(rawSelect<qint64>("SELECT count(*) AS n FROM sessions;",
                                [](const SqlRows& rows) { return rows.front().integer("n"); }),
              1);
}

TEST_F(AppDatabaseTest, CallerIdOptionsThatAreNotAListOfTextsReadAsTheTextsTheyHold) {
    // A list keeps its texts and loses other elements, so 3 is skipped between "a" and "b". A bare
    // text is valid JSON but not a list, and reads as empty like text that is no JSON at all.
    const struct {
        const char* stored;
        QList<QString> read;
    } cases[] = {
        {"not json", {}},
        {"{}", {}},
        {"[\"a\", 3, \"b\"]", {"a", "b"}},
        {"\"a\"", {}},
    };
    await(database.saveSession(session("a1")));
    for (const auto& c : cases) {
        // The column is overwritten with SQL, since saving a session would store its options as a
        // proper list. The text is copied into the lambda, which then does not depend on the
        // loop's variable.
        await(
            database.transaction<void>({}, [stored = QString(c.stored)](AppDatabaseStatements& s) {
                s.connection().execute("UPDATE sessions SET caller_id_options_json = ?;", {stored});
            }));
        EXPECT_EQ(await(database.currentSession())->callerIdOptions(), c.read) << c.stored;
    }
}

TEST_F(AppDatabaseTest, AContactRefreshKeepsTheMarksOfContactsThatStay) {
    await(database.replaceContacts("a1", {contact("1", "Ann"), contact("2", "Bob")}));
    // Uses the same contact id under a second account, so a refresh that forgot to filter by
    // account would change this row.
    await(database.replaceContacts("a2", {contact("1", "Other account")}));
    // The marks are set on the stored rows alone; the records passed to the next refresh still say
    // neither favourite nor hidden.
    await(database.transaction<void>(QStringList{"contact_rows"}, [](AppDatabaseStatements& s) {
        s.connection().execute(
            "UPDATE contact_rows SET is_favorite = 1 WHERE account_id = 'a1' AND id = '1';");
        s.connection().execute(
            "UPDATE contact_rows SET is_hidden = 1 WHERE account_id = 'a1' AND id = '2';");
    }));

    // Ann stays and keeps her mark although the record says otherwise; Bob leaves; Cid is new
    // and takes the record's flags.
    await(database.replaceContacts("a1", {contact("1", "Ann"), contact("3", "Cid", true)}));
    EXPECT_EQ(contactSummary("a1"), QStringList({"1*", "3*"}));
    // Bob returns after one refresh without him: his old mark is gone.
    await(database.replaceContacts("a1", {contact("1", "Ann"), contact("2", "Bob")}));
    EXPECT_EQ(contactSummary("a1"), QStringList({"1*", "2"}));
    // Neither refresh of a1 touched the contact with the same id in a2.
    EXPECT_EQ(contactSummary("a2"), QStringList({"1"}));
}

TEST_F(AppDatabaseTest, TheDeviceSelectionSurvivesARefreshOnlyWhileTheDeviceRemains) {
    await(database.replaceDevices("a1", {device("d1", "Desk"), device("d2", "Laptop")}));
    await(database.selectDevice("a1", "d2"));
    EXPECT_EQ(selectedDevices("a1"), QStringList({"d2"}));

    // The record for d2 says not selected, so the selection can only come from the row stored
    // before the refresh. The new d3 does not inherit it.
    await(database.replaceDevices("a1", {device("d2", "Laptop"), device("d3", "Phone")}));
    EXPECT_EQ(selectedDevices("a1"), QStringList({"d2"}));
    // With d2 gone, the selection goes too and does not pass to a device that is left.
    await(database.replaceDevices("a1", {device("d3", "Phone")}));
    EXPECT_EQ(selectedDevices("a1"), QStringList());

    await(database.selectDevice("a1", "d3"));
    // Selecting an id that the account does not have still clears the old selection, so d3 is no
    // longer selected afterwards.
    await(database.selectDevice("a1", "unknown"));
    EXPECT_EQ(selectedDevices("a1"), QStringList());
}

TEST_F(AppDatabaseTest, VoicemailsReadBackWithFallbackTextsAndChangeOneColumnAtATime) {
    // The name is only spaces and the extension is empty, which must both count as missing. No
    // folder is given, so the default is tested as well.
    const VoicemailMessage blank(VoicemailMessage::Fields{
        .id = "m1", .name = "  ", .extension = "", .timestamp = 100, .durationMs = 5000});
    const VoicemailMessage known(VoicemailMessage::Fields{
        .id = "m2", .name = "Ann Lee", .extension = "201", .folder = "saved", .timestamp = 200});
    await(database.replaceVoicemails("a1", "box1", {blank, known}));

    QList<VoicemailMessage> read;
    // The returned hold has to be kept, because deliveries end with it. The callback writes to a
    // local list, which is declared earlier and so outlives the hold.
    auto watch = database.watchVoicemails(
        "a1", [&](const QList<VoicemailMessage>& list) { read = list; },
        [](std::exception_ptr) { FAIL(); });
    ASSERT_TRUE(testing::processEventsUntil([&] { return read.size() == 2; }));
    // The newest message comes first: m2 has timestamp 200 and m1 has 100.
    EXPECT_EQ(read[0].id(), "m2");
    EXPECT_EQ(read[0].initials(), "AL");
    EXPECT_EQ(read[1].name(), "Unknown Caller");
    EXPECT_EQ(read[1].extension(), "Unknown");
    EXPECT_EQ(read[1].initials(), "?");
    EXPECT_EQ(read[1].folder(), "new");
    EXPECT_EQ(read[1].durationMs(), 5000);

    // The folder comes before the message id here, while the transcript call takes the id first;
    // both are texts, so the compiler would not notice a swap. The result is the number of rows
    // changed.
    EXPECT_EQ(await(database.updateVoicemailFolder("a1", "deleted", "m1")), 1);
    EXPECT_EQ(await(database.updateVoicemailTranscript("a1", "m1", "call me")), 1);
    // The message exists, but under another account, so no row changes.
    EXPECT_EQ(await(database.updateVoicemailFolder("a2", "deleted", "m1")), 0);
    // The transcript was written after the folder, so a list that shows it must show the new
    // folder as well.
    ASSERT_TRUE(testing::processEventsUntil([&] { return read[1].transcript() == "call me"; }));
    EXPECT_EQ(read[1].folder(), "deleted");
    EXPECT_EQ(read[1].timestamp(), 100);

    await(database.deleteVoicemail("a1", "m2"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return read.size() == 1; }));
    // Returns the number of rows removed, which is 1 because m2 has already been deleted.
    EXPECT_EQ(await(database.clearVoicemails("a1")), 1);
    ASSERT_TRUE(testing::processEventsUntil([&] { return read.isEmpty(); }));
}

// On a full disk a call row is either written or refused with a failure, never dropped in
// silence; once there is room again, the refused rows go in.
TEST(AppDatabaseFullDiskTest, ACallRowIsWrittenOrRefusedAndTheRefusedOnesGoInOnceThereIsRoom) {
    // Declared before the database, so the file is closed before the small filesystem goes away.
    testing::SmallFilesystem disk(1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    testing::FakeTime time;
    AppDatabase database(openEncryptedDatabase(testing::vaultStyleKey(), disk.path()), time,
                         kBerlin);
    const QDateTime ended(QDate(2026, 3, 2), QTime(10, 5), kBerlin);
    // Id, end time and duration all follow from n, so a retry with the same n asks for the same
    // row. The lambda returns the task, and the caller's await is what brings a failure to light.
    const auto add = [&](int n) {
        return database.addCallHistoryEntry("a1", std::chrono::seconds(n), ended.addSecs(n),
                                            QString("c%1").arg(n), "Ann", "201",
                                            CallType::outgoing);
    };
    // The first row goes in while there is room, so the file and its tables exist before the disk
    // fills up.
    await(add(0));
    disk.fill();
    QList<int> refused;
    for (int n = 1; n < 15; ++n) {
        // The type of the failure does not matter here, only that a write which did not happen
        // tells its caller.
        try {
            await(add(n));
        } catch (const std::exception&) {
            refused.append(n);
        }
    }
    // If no write was refused, the disk was never full and the rest of the test would prove
    // nothing.
    EXPECT_FALSE(refused.isEmpty()) << "the disk was not full";

    disk.makeRoom();
    for (int n : refused) {
        await(add(n));
    }
    QList<RecentCall> calls;
    auto watch = database.watchCallHistory(
        "a1", [&](const QList<RecentCall>& list) { calls = list; },
        [](std::exception_ptr) { FAIL(); });
    // One row from before the disk was filled and fourteen from the loop make 15. A row dropped
    // without a failure would not be in the retry list, so the count would stay below that.
    ASSERT_TRUE(testing::processEventsUntil([&] { return calls.size() == 15; })) << calls.size();
}

TEST_F(AppDatabaseTest, CallHistoryKeepsOneRowPerCallAndReadsBackFormatted) {
    const QDateTime ended(QDate(2026, 3, 2), QTime(10, 5), kBerlin);
    await(database.addCallHistoryEntry("a1", std::chrono::milliseconds(1900), ended, "c1", "Ann",
                                       "201", CallType::outgoing));
    // Repeats the id c1, so this call replaces the row above with its name, type and duration.
    // 754,000 milliseconds are 754 seconds, or 12 minutes and 34 seconds.
    await(database.addCallHistoryEntry("a1", std::chrono::milliseconds(754'000), ended, "c1",
                                       "Ann Lee", "201", CallType::missed));
    await(database.addCallHistoryEntry("a1", std::chrono::milliseconds(0), ended.addDays(-1), "c2",
                                       " ", "", CallType::rejected));
    // No call type has this name, so SQL has to put it there. It must read back as an incoming
    // call and not make the whole list fail.
    await(
        database.transaction<void>(QStringList{"call_history_rows"}, [](AppDatabaseStatements& s) {
            s.connection().execute("UPDATE call_history_rows SET type = 'failed' WHERE id = 'c2';");
        }));

    QList<RecentCall> calls;
    auto watch = database.watchCallHistory(
        "a1", [&](const QList<RecentCall>& list) { calls = list; },
        [](std::exception_ptr) { FAIL(); });
    ASSERT_TRUE(testing::processEventsUntil([&] { return calls.size() == 2; }));
    // "Today" holds because the fake clock stands on the day the call ended, seen in the
    // database's zone.
    EXPECT_EQ(calls[0], RecentCall(RecentCall::Fields{.id = "c1",
                                                      .type = CallType::missed,
                                                      .name = "Ann Lee",
                                                      .extension = "201",
                                                      .duration = "12:34",
                                                      .when = "Today, 10:05 AM",
                                                      .initials = "AL"}));
    EXPECT_EQ(calls[1].type(), CallType::incoming);
    EXPECT_EQ(calls[1].name(), "Unknown Caller");
    EXPECT_EQ(calls[1].initials(), "?");
    // The call was added with zero length and reads back with no duration, although
    // formatCallDuration by itself turns 0 into "0:00".
    EXPECT_EQ(calls[1].duration(), std::nullopt);
    EXPECT_EQ(calls[1].when(), "Yesterday, 10:05 AM");
}

TEST_F(AppDatabaseTest, ClearingUserDataKeepsEveryPreference) {
    await(database.saveSession(session("a1")));
    await(database.replaceContacts("a1", {contact("1", "Ann")}));
    await(database.replaceDevices("a1", {device("d1", "Desk")}));
    await(database.replaceVoicemails("a1", "box1", {VoicemailMessage({.id = "m1"})}));
    await(database.addCallHistoryEntry("a1", {}, time.now(), "c1", "Ann", "", CallType::incoming));
    await(database.writePreference("login_remembered_identity", "{}"));
    // This key contains the ids of the account whose data is cleared, and its preference still has
    // to stay.
    await(database.writePreference("three_way_recovery:[\"a1\",\"u1\",\"d1\"]", "{}"));

    await(database.clearUserData());
    // Counts cannot be negative, so a sum of 0 means that each of the five tables is empty.
    const qint64 accountRows = rawSelect<qint64>(
        "SELECT (SELECT count(*) FROM sessions) + (SELECT count(*) FROM contact_rows) + "
        "(SELECT count(*) FROM device_rows) + (SELECT count(*) FROM voicemail_rows) + "
        "(SELECT count(*) FROM call_history_rows) AS n;",
        [](const SqlRows& rows) { return rows.front().integer("n"); });
    EXPECT_EQ(accountRows, 0);
    EXPECT_EQ(await(database.readPreference("login_remembered_identity")),
              std::optional<QString>("{}"));
    EXPECT_TRUE(await(database.readPreference("three_way_recovery:[\"a1\",\"u1\",\"d1\"]")));
}

TEST_F(AppDatabaseTest, PreferencesAreWrittenReplacedAndDeleted) {
    EXPECT_EQ(await(database.readPreference("appearance")), std::nullopt);
    // Deleting a key that was never written is not an error.
    await(database.deletePreference("appearance"));
    await(database.writePreference("appearance", "dark"));
    // Moves the clock between the writes, so that the time left by the first one cannot pass for
    // the second.
    time.advance(std::chrono::seconds(90));
    await(database.writePreference("appearance", "light"));
    EXPECT_EQ(await(database.readPreference("appearance")), std::optional<QString>("light"));
    // The query has no condition because the second write replaced the first, leaving one row in
    // the table.
    EXPECT_EQ(
        rawSelect<qint64>("SELECT updated_at FROM app_preferences;",
                          [](const SqlRows& rows) { return rows.front().integer("updated_at"); }),
        storedSeconds(time.now()));
    await(database.deletePreference("appearance"));
    EXPECT_EQ(await(database.readPreference("appearance")), std::nullopt);
}

TEST_F(AppDatabaseTest, WatchesFollowCommittedWritesToTheirTableUntilTheirHoldIsGone) {
    std::vector<QStringList> deliveries;
    auto watch = database.watchContacts(
        "a1",
        [&](const QList<Contact>& list) {
            QStringList names;
            for (const Contact& c : list) {
                names.append(c.name());
            }
            deliveries.push_back(names);
        },
        [](std::exception_ptr) { FAIL(); });
    // A new watch first delivers the present contents, even when there are none.
    ASSERT_TRUE(testing::processEventsUntil([&] { return deliveries.size() == 1; }));
    EXPECT_TRUE(deliveries[0].isEmpty());

    // Bob is passed first but Ann is delivered first, so the list is sorted by name. Both rows
    // arrive in a single delivery, since they were written in one transaction.
    await(database.replaceContacts("a1", {contact("2", "Bob"), contact("1", "Ann")}));
    ASSERT_TRUE(testing::processEventsUntil([&] { return deliveries.size() == 2; }));
    EXPECT_EQ(deliveries[1], QStringList({"Ann", "Bob"}));

    // A failed transaction commits nothing, so nothing new is delivered; nor does a write to
    // another table.
    EXPECT_THROW(await(database.transaction<void>(QStringList{"contact_rows"},
                                                  [](AppDatabaseStatements& s) {
                                                      // The rows are already removed when the exception is
                                                      // thrown, so only the rollback explains why two
                                                      // contacts are found below.
                                                      s.replaceContacts("a1", {});
                                                      throw std::runtime_error("abandoned");
                                                  })),
                 std::runtime_error);
    await(database.writePreference("appearance", "dark"));
    await(database.replaceDevices("a1", {device("d1", "Desk")}));
    EXPECT_EQ(contactSummary("a1").size(), 2);

    // Dropping the hold ends the watch, so emptying the contacts afterwards leaves the count of
    // deliveries at 2.
    watch.reset();
    await(database.replaceContacts("a1", {}));
    await(database.writePreference("appearance", "light"));
    EXPECT_EQ(deliveries.size(), 2u);
}

TEST_F(AppDatabaseTest, AFailingWriteReachesItsCallerAndLeavesTheRowsAsTheyWere) {
    await(database.replaceContacts("a1", {contact("1", "Ann")}));
    // Two contacts with one id break the primary key half-way through the batch.
    EXPECT_THROW(await(database.replaceContacts("a1", {contact("2", "Bob"), contact("2", "Bob")})),
                 SqlError);
    // Replacing takes the old rows out in the same transaction, so the failed insert has to bring
    // Ann back and leave no Bob.
    EXPECT_EQ(contactSummary("a1"), QStringList({"1"}));
}

TEST_F(AppDatabaseTest, StatementsRunInTheOrderTheyWereAskedFor) {
    // A QCoro task starts when it is made, so the hundred writes and the read are all under way
    // before anything is awaited. The read was asked for last and must see the last value, "99".
    std::vector<QCoro::Task<>> writes;
    for (int i = 0; i < 100; ++i) {
        writes.push_back(database.writePreference("counter", QString::number(i)));
    }
    auto reading = database.readPreference("counter");
    EXPECT_EQ(await(std::move(reading)), std::optional<QString>("99"));
    // Awaiting the writes as well lets a failure in one of them fail the test.
    for (auto& write : writes) {
        await(std::move(write));
    }
}

TEST_F(AppDatabaseTest, AClosedDatabaseRefusesWork) {
    database.close();
    // The refusal is an error of its own kind, so a caller can tell a closed database from a
    // failing statement.
    EXPECT_THROW(await(database.readPreference("appearance")), DatabaseStateError);
}

TEST(CallHistoryTextsTest, DurationsAndEndTimesFollowTheLocalCalendar) {
    // Minutes do not roll over into hours: 4500 seconds are 75 minutes and give "75:00". A missing
    // duration stays missing, while 0 gives "0:00".
    const struct {
        std::optional<qint64> seconds;
        std::optional<QString> text;
    } durations[] = {{std::nullopt, std::nullopt},
                     {0, "0:00"},
                     {5, "0:05"},
                     {754, "12:34"},
                     {3599, "59:59"},
                     {3600, "60:00"},
                     {4500, "75:00"}};
    for (const auto& d : durations) {
        EXPECT_EQ(formatCallDuration(d.seconds), d.text) << d.seconds.value_or(-1);
    }

    const QTimeZone zone("Europe/Berlin");
    const QDateTime now(QDate(2026, 3, 30), QTime(9, 0), zone);  // the day after the DST change
    // The day is judged by the calendar and not by elapsed time. A later time on the same day is
    // still "Today", and a date after it is written out in full.
    const struct {
        QDateTime ended;
        const char* text;
    } times[] = {
        {QDateTime(QDate(2026, 3, 30), QTime(0, 5), zone), "Today, 12:05 AM"},
        {QDateTime(QDate(2026, 3, 30), QTime(13, 7), zone), "Today, 1:07 PM"},
        {QDateTime(QDate(2026, 3, 29), QTime(12, 30), zone), "Yesterday, 12:30 PM"},
        // Less than 24 hours before, but on the day before the 23-hour day.
        {QDateTime(QDate(2026, 3, 28), QTime(23, 30), zone), "Mar 28, 2026"},
        {QDateTime(QDate(2026, 3, 31), QTime(8, 0), zone), "Mar 31, 2026"},
        {QDateTime(QDate(2025, 12, 5), QTime(8, 0), zone), "Dec 5, 2025"},
    };
    for (const auto& t : times) {
        // Both times go in as UTC, so the day has to be worked out in the zone. Five past midnight
        // on 30 March in Berlin is 22:05 on the 29th in UTC, which would otherwise read as
        // "Yesterday".
        EXPECT_EQ(formatCallTime(t.ended.toUTC(), now.toUTC(), zone), t.text);
    }
}

}  // namespace
}  // namespace nembra
