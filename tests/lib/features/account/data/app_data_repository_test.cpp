/*
 * Drives the repository against a fake service, a real encrypted database and the real vault, then
 * checks what reached all three. The fixture first fills the service with one account; a test
 * signs in, often synchronizes, and then compares the returned session or report with the cached
 * rows, the vault values and the requests the server counted. The race tests either hold server
 * responses or start several operations before waiting for one, so that a sign-in, sign-out or
 * generation change lands between the start and the end of older work. Tests share no state,
 * because googletest builds a new fixture for each, but the cases looped over inside one test do
 * share it and are reset by hand.
 */
#include "lib/features/account/data/app_data_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include "lib/core/storage/encrypted_database.h"
#include "lib/features/account/data/session_store/secure_vault.h"
#include "support/database_test_support.h"
#include "support/fake_random_source.h"
#include "support/in_memory_keychain_store.h"
#include "tests/lib/features/account/data/kazoo/kazoo_api_harness.h"

namespace nembra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The key is spelled out again here because the tests read and write the raw preference next to
// the repository's own methods. If the stored key changes, this constant has to change with it.
const QString kRememberedLogin = QStringLiteral("login_remembered_identity");
// Compared word for word with what selectDevice throws and with the entries of a synchronization
// report, so rewording the message breaks both kinds of check.
const QString kDeviceInUse =
    QStringLiteral("That softphone is currently registered somewhere else.");
const QString kUnreachable =
    QStringLiteral("Unable to reach Nembra. Check your connection and try again.");

// The text of the failure the operation ends with, or "no failure".
template <typename T>
QString failureText(const std::shared_ptr<Pending<T>>& pending) {
    // A success falls through to "no failure", so a comparison with an expected message fails
    // readably when the operation unexpectedly succeeds. An exception that does not derive from
    // std::exception is not caught here and leaves the helper.
    try {
        finish(pending);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
    return QStringLiteral("no failure");
}

// Lets a test pass the repository call directly. A race test uses the overload above instead,
// since it must start the operation early and ask for its outcome later.
template <typename T>
QString failureText(QCoro::Task<T>&& task) {
    return failureText(start(std::move(task)));
}

// The spaces around the username and the account name are deliberate: the sign-in test expects
// "alice" and "acme" in the session and the remembered login, which shows that both are trimmed.
// The password's inner space is part of the value.
LoginCredentials alice(const QString& password = QStringLiteral("secret pass")) {
    return LoginCredentials({.username = " alice ", .password = password, .accountName = " acme "});
}

// An entry as the device listing shows it, without a password. The SIP username follows the id, so
// "desk" gives "sip-desk", the same value serveDevices puts into the device's own resource.
QJsonObject device(const QString& id, const QString& name) {
    return {{"id", id}, {"name", name}, {"username", "sip-" + id}};
}

// The repository over the REST client and a fake account service on a local HTTPS port, a real
// encrypted database in a temporary folder and the real vault over a keychain in memory.
class AppDataRepositoryTest : public KazooApiTest {
protected:
    // The order matters: the base class has to run first because the client needs the server's
    // port, and the repository is built on the client. The account is served last, before a test
    // sends its first request.
    void SetUp() override {
        KazooApiTest::SetUp();
        // The harness's client works over a stand-in vault; this one works over the real one.
        api = std::make_unique<KazooApi>(secureStore, settingsFor(server.port()), log, diagnostics,
                                         time, time);
        repository = std::make_unique<AppDataRepository>(*api, database, secureStore, log);
        serveAccount();
    }

    // The client is held by the base class, whose members are destroyed after those of this
    // fixture. Without the reset it would outlive the vault it was built on. The repository goes
    // first because it was built on the client.
    void TearDown() override {
        repository.reset();
        api.reset();
    }

    // Alice's account as the service holds it: one voicemail box with one message, two
    // directory users and one free softphone.
    void serveAccount() {
        server.setResource("/token_auth", {});
        server.setResource("/accounts/acc1", {{"realm", "acme.sip.test"}});
        server.setResource(
            "/accounts/acc1/users/usr1",
            {{"first_name", "Alice"},
             {"last_name", "Smith"},
             {"presence_id", "2001"},
             {"caller_id", QJsonObject{{"external", QJsonObject{{"number", "+15550100"}}}}}});
        server.setListing("/accounts/acc1/vmboxes", {QJsonObject{{"id", "box1"}}});
        // The callflow mixes an outside number with the extension 2001. The synchronization test
        // expects +15550100 and +15550199 as the caller ID options, so the extension must be left
        // out and the number that also appears in the user's caller ID must be listed once.
        server.setListing("/accounts/acc1/callflows/",
                          {QJsonObject{{"numbers", QJsonArray{"+15550100", "2001"}}}});
        server.setListing("/accounts/acc1/external_numbers",
                          {QJsonObject{{"number", "+15550199"}}});
        server.setListing("/accounts/acc1/users",
                          {QJsonObject{{"id", "usr1"}, {"first_name", "Alice"}},
                           QJsonObject{{"id", "usr2"}, {"first_name", "Bob"}}});
        serveDevices({device("desk", "Desk")}, {});
        server.setListing("/accounts/acc1/vmboxes/box1/messages",
                          {QJsonObject{{"media_id", "m1"},
                                       {"caller_id_name", "Carol"},
                                       {"caller_id_number", "3003"},
                                       {"timestamp", 63900000000LL},
                                       {"folder", "new"}}});
        // The transcription sits in the message's own resource and not in the listing above, so
        // the details test can tell that loading the details is what brings it in.
        server.setResource("/accounts/acc1/vmboxes/box1/messages/m1",
                           {{"transcription", QJsonObject{{"text", "Call me back"}}}});
    }

    // The user's softphones; those in `inUse` hold a registration elsewhere.
    void serveDevices(const QJsonArray& devices, const QStringList& inUse) {
        // A later call sets the device and registration listings anew, so passing an empty inUse
        // frees all the devices. The resources of devices from an earlier call are not removed
        // here.
        server.setListing("/accounts/acc1/devices", devices);
        QJsonArray registrations;
        for (const QString& id : inUse) {
            registrations.append(
                QJsonObject{{"authorizing_type", "device"}, {"authorizing_id", id}});
        }
        server.setListing("/accounts/acc1/registrations", registrations);
        // The password is found in this resource alone. A GET for a device's own path therefore
        // marks the moment its credentials are fetched, and the device tests count those requests.
        for (const QJsonValue& entry : devices) {
            const QString id = entry["id"].toString();
            server.setResource(
                "/accounts/acc1/devices/" + id,
                {{"id", id},
                 {"sip", QJsonObject{{"username", "sip-" + id}, {"password", "pw-" + id}}}});
        }
    }

    // With the default of false a sign-in also removes a login remembered earlier, so tests that
    // look at the remembered login pass true.
    UserSession signIn(bool rememberMe = false) {
        return run(repository->signIn(alice(), rememberMe));
    }

    // The account's cached devices with the vault's stored device, as "<id>[*]": a star marks
    // the selected one.
    QStringList cachedDevices() {
        QStringList shown;
        // The rows keep the order in which the database returns them, and the callers compare
        // whole lists, so a change in that order fails these tests too.
        for (const UserDevice& cached : run(database.devicesForAccount("acc1"))) {
            shown << cached.id() + (cached.isSelected() ? "*" : "");
        }
        return shown;
    }

    // Reports what the vault holds, which can differ from the starred row of cachedDevices. A test
    // can seed the selection in one place and leave the other empty, and the two are then checked
    // separately.
    std::optional<QString> storedDeviceId() {
        const std::optional<DeviceSecret> secret = run(secureStore.readDeviceSecret());
        return secret ? std::optional<QString>(secret->id()) : std::nullopt;
    }

    // The first list a watch delivers.
    template <class T, class Watch>
    T firstList(Watch watch) {
        // Declared before the subscription handle so that it is destroyed after it: the callback
        // writes into this variable by reference, and the handle is what keeps the watch alive
        // while events are processed.
        std::optional<T> delivered;
        const auto hold =
            watch([&](const T& list) { delivered = list; },
                  [](std::exception_ptr failure) { std::rethrow_exception(failure); });
        // A watch that delivers nothing is recorded as a failure here and an empty list is
        // returned. A caller that expects an empty list therefore cannot pass merely because
        // nothing arrived.
        EXPECT_TRUE(processEventsUntil([&] { return delivered.has_value(); }));
        return delivered.value_or(T());
    }

    QList<Contact> cachedContacts() {
        return firstList<QList<Contact>>([&](auto onList, auto onFailure) {
            return repository->watchContacts("acc1", onList, onFailure);
        });
    }

    QList<VoicemailMessage> cachedVoicemails() {
        return firstList<QList<VoicemailMessage>>([&](auto onList, auto onFailure) {
            return repository->watchVoicemails("acc1", onList, onFailure);
        });
    }

    QList<RecentCall> callHistory() {
        return firstList<QList<RecentCall>>([&](auto onList, auto onFailure) {
            return repository->watchCallHistory("acc1", onList, onFailure);
        });
    }

    // Members are destroyed in reverse order, so the folder comes first to outlast the database
    // whose file lies in it. In the same way the keychain and the random source outlive the vault,
    // and the vault and the database outlive the repository.
    QTemporaryDir folder;
    InMemoryKeychainStore keychain;
    ortane::testing::FakeRandomSource random;
    PlatformSecureSessionStore secureStore{keychain, log, random};
    // The key is handed over directly and does not come from secureStore, so clearing the vault in
    // a test has no effect on the open database.
    AppDatabase database{openEncryptedDatabase(vaultStyleKey(), folder.path()), time};
    std::unique_ptr<AppDataRepository> repository;
};

// --- Sign-in, restore, sign-out ------------------------------------------------------------

TEST_F(AppDataRepositoryTest, SignInSavesTheSessionWithTheRememberedLoginOrItsRemoval) {
    // Signs in with the login remembered, then checks the three places a sign-in writes to: the
    // session row, the vault's token and the preference.
    const UserSession session = signIn(true);
    EXPECT_EQ(session.username(), "alice");
    EXPECT_EQ(session.voicemailBoxId(), "box1");
    EXPECT_EQ(run(database.currentSession()), session);
    EXPECT_EQ(run(secureStore.readAccessToken()), server.latestToken());
    // Compares the raw text, which pins the version field and the trimmed names. The preferences
    // test at the end relies on the same format and shows that version 2 is not read.
    EXPECT_EQ(run(database.readPreference(kRememberedLogin)),
              R"({"version":1,"username":"alice","accountName":"acme"})");
    EXPECT_EQ(run(repository->loadRememberedLogin()),
              RememberedLoginIdentity({.username = "alice", .accountName = "acme"}));

    // The second sign-in runs over the first one's data. Were the preference merely left
    // unwritten, the identity saved above would still be there.
    signIn(false);
    EXPECT_EQ(run(database.readPreference(kRememberedLogin)), std::nullopt);
}

TEST_F(AppDataRepositoryTest, AFailedSignInClearsTheVaultsSessionAndKeepsTheRest) {
    const UserSession earlier = signIn(true);
    // Fills the vault's device entry so that its removal can be seen. This also sets the preferred
    // device id to "desk", which is kept apart from the secret and is expected to survive.
    run(secureStore.writeDeviceSecret("desk", "pw-desk", "sip-desk"));

    // The failing attempt passes false for remembering the login, yet the identity saved by the
    // earlier sign-in is still expected below. The preference is removed by a sign-in that
    // succeeds, not by one that fails.
    EXPECT_EQ(failureText(repository->signIn(alice("wrong"), false)),
              "Invalid username, password, or account name.");
    EXPECT_EQ(run(secureStore.readAccessToken()), std::nullopt);
    EXPECT_EQ(run(secureStore.readAuthHash()), std::nullopt);
    EXPECT_EQ(run(secureStore.readAccountName()), std::nullopt);
    EXPECT_EQ(run(secureStore.readDeviceSecret()), std::nullopt);
    EXPECT_EQ(run(secureStore.readPreferredDeviceId()), "desk");
    EXPECT_TRUE(run(repository->loadRememberedLogin()));
    EXPECT_EQ(run(database.currentSession()), earlier) << "the database is not touched";
    EXPECT_TRUE(logText().contains("app_data_repository.signIn"));
}

TEST_F(AppDataRepositoryTest, AFailedSignInOvertakenByANewerOneLeavesTheNewerSessionAlone) {
    // The rejected sign-in has to be under way before the newer one starts. Waiting for one held
    // response proves that its request has reached the server and its answer is still outstanding.
    server.http().holdResponses(true);
    const auto failing = start(repository->signIn(alice("wrong"), false));
    ASSERT_TRUE(processEventsUntil([&] { return server.http().heldCount() == 1; }));
    // Ends the holding for new requests, while the response already held stays back until
    // releaseHeld. The newer sign-in can thus run to its end in between.
    server.http().holdResponses(false);
    const UserSession newer = signIn();
    const QString newerToken = server.latestToken();

    server.http().releaseHeld();
    // The overtaken attempt still ends with its own error and not with a stale-session one. What
    // it must leave out is the clearing of the vault, which would delete the newer token.
    EXPECT_EQ(failureOf(failing).message(), "Invalid username, password, or account name.");
    EXPECT_EQ(run(secureStore.readAccessToken()), newerToken);
    EXPECT_EQ(run(repository->restoreSession()), newer);
}

TEST_F(AppDataRepositoryTest, RestoreNeedsTheRowAndAllThreeVaultValuesAndClearsAnyMixture) {
    // Holds just the four fields given here. It is written straight to the database, so no sign-in
    // puts values into the vault behind the test's back.
    const UserSession session(
        {.userId = "usr1", .accountId = "acc1", .accountName = "acme", .username = "alice"});
    // The field row says whether the database holds a session. The field signedOut says whether
    // the restore has to clear up, which shows as a generation one higher than before.
    struct Case {
        const char* name;
        bool row;
        std::function<QCoro::Task<>()> storeInVault;  // none: nothing stored
        bool restored;
        bool signedOut;
    };
    const auto whole = [&] { return secureStore.writeSession("token", "acme", "hash"); };
    // An empty store and a half-filled one both give no session, but only the half-filled one is
    // cleared. An empty account name counts as missing, since the row is then not restored, while
    // an empty token counts as something stored, since it still triggers the clearing.
    const Case cases[] = {
        {"row and all three", true, whole, true, false},
        {"nothing at all", false, nullptr, false, false},
        {"row without the vault", true, nullptr, false, true},
        {"row, hash missing", true, [&] { return secureStore.writeAccessToken("token"); }, false,
         true},
        {"row, empty account name", true,
         [&] { return secureStore.writeSession("token", "", "hash"); }, false, true},
        {"vault without a row", false, whole, false, true},
        {"only an empty token", false, [&] { return secureStore.writeAccessToken(""); }, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both stores are emptied before each case, because a whole case leaves its row and its
        // vault values behind and would turn the next one into a different mixture.
        run(database.clearUserData());
        run(secureStore.clearSession());
        if (c.row) {
            run(database.saveSession(session));
        }
        if (c.storeInVault) {
            run(c.storeInVault());
        }
        // Read after the set-up and right before the restore, so that the difference comes from
        // the restore alone. A case that signs out must add exactly one; the others must leave the
        // number as it was.
        const qint64 generation = repository->sessionGeneration();

        const std::optional<UserSession> restored = run(repository->restoreSession());
        EXPECT_EQ(restored.has_value(), c.restored);
        EXPECT_EQ(repository->sessionGeneration(), generation + (c.signedOut ? 1 : 0));
        if (c.signedOut) {
            EXPECT_EQ(run(database.currentSession()), std::nullopt);
            EXPECT_EQ(run(secureStore.readAccessToken()), std::nullopt);
            EXPECT_EQ(run(secureStore.readAuthHash()), std::nullopt);
        }
    }
}

TEST_F(AppDataRepositoryTest, SignOutClearsTheSessionAndAccountRowsAndKeepsPreferences) {
    const UserSession session = signIn(true);
    // Fills the account tables and, as the one free softphone is chosen, the vault's device
    // secret. Without this the empty lists checked after the sign-out would prove nothing.
    run(repository->synchronize(session));
    run(repository->saveAppearance(AppAppearance::dark));
    // Kept for the comparison below. A sign-out that dropped this key would make the vault create
    // another one, and a database encrypted with the old key could no longer be opened.
    const QString databaseKey = run(secureStore.readOrCreateDatabaseKey());
    ASSERT_EQ(storedDeviceId(), "desk");

    run(repository->signOut());
    EXPECT_EQ(api->authenticationGeneration(), 2) << "sign-in and sign-out";
    EXPECT_EQ(run(secureStore.readAccessToken()), std::nullopt);
    EXPECT_EQ(run(secureStore.readDeviceSecret()), std::nullopt);
    EXPECT_EQ(run(database.currentSession()), std::nullopt);
    EXPECT_TRUE(cachedContacts().isEmpty());
    EXPECT_TRUE(cachedDevices().isEmpty());
    EXPECT_TRUE(cachedVoicemails().isEmpty());
    EXPECT_EQ(run(secureStore.readPreferredDeviceId()), "desk");
    EXPECT_EQ(run(secureStore.readOrCreateDatabaseKey()), databaseKey);
    EXPECT_EQ(run(repository->loadAppearance()), AppAppearance::dark);
    EXPECT_TRUE(run(repository->loadRememberedLogin()));
}

TEST_F(AppDataRepositoryTest, OfTwoSignOutsInARowOnlyTheLaterOneClears) {
    signIn();
    // Both are started before either is waited for. The second makes the first stale, so the first
    // ends with the stale message and the clearing is left to the second.
    const auto first = start(repository->signOut());
    const auto second = start(repository->signOut());
    EXPECT_EQ(failureText(first), StaleSessionError::kMessage);
    finish(second);
    EXPECT_EQ(run(secureStore.readAccessToken()), std::nullopt);
    EXPECT_EQ(run(database.currentSession()), std::nullopt);
}

// --- The serial chain and the generation fence ---------------------------------------------

TEST_F(AppDataRepositoryTest, AWriteWhoseTurnComesAfterTheGenerationMovedIsDropped) {
    const auto call = [](const QString& id) {
        return CompletedVoiceCall({.id = id,
                                   .direction = VoiceCallDirection::outgoing,
                                   .disposition = VoiceCallDisposition::outgoing,
                                   .name = "Bob",
                                   .number = "2002",
                                   .endedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC)});
    };
    // Both writes are queued under the first generation; their turns come after it moved.
    const auto first = start(repository->saveCompletedCall("acc1", call("c1"), "Bob"));
    const auto second = start(repository->saveCompletedCall("acc1", call("c2"), "Bob"));
    repository->invalidateAuthentication();
    const auto after = start(repository->saveCompletedCall("acc1", call("c3"), "Bob"));

    EXPECT_EQ(failureText(first), StaleSessionError::kMessage);
    EXPECT_EQ(failureText(second), StaleSessionError::kMessage);
    // The third call was queued behind the two dropped ones under the new generation. That it
    // completes shows that a dropped write does not block the chain for those after it.
    finish(after);
    QStringList saved;
    for (const RecentCall& entry : callHistory()) {
        saved << entry.id();
    }
    EXPECT_EQ(saved, QStringList{"c3"});
    // There is no sign-in in this test, so the single step comes from invalidateAuthentication.
    EXPECT_EQ(api->authenticationGeneration(), 1) << "the client's generation moves too";
}

TEST_F(AppDataRepositoryTest, ASynchronisationOverlappingASignOutEndsStaleAndWritesNothing) {
    const UserSession session = signIn();
    server.http().holdResponses(true);
    const auto synchronizing = start(repository->synchronize(session));
    // Makes sure that the synchronization is waiting for an answer when the sign-out begins.
    // Without this wait the sign-out might come before the first request and nothing would
    // overlap.
    ASSERT_TRUE(processEventsUntil([&] { return server.http().heldCount() == 1; }));
    // Runs to its end while responses are still held, so a sign-out must not wait for an answer
    // from the service.
    run(repository->signOut());
    server.http().holdResponses(false);
    server.http().releaseHeld();

    EXPECT_EQ(failureText(synchronizing),
              "Your session is no longer active. Please sign in again.");
    EXPECT_EQ(run(database.currentSession()), std::nullopt);
    EXPECT_TRUE(cachedContacts().isEmpty());
}

// --- Synchronisation -----------------------------------------------------------------------

TEST_F(AppDataRepositoryTest, SynchronisationRefreshesEveryPartIntoTheDatabase) {
    const UserSession signedIn = signIn();
    // The session from the sign-in goes in and a refreshed one comes out in the report. The same
    // refreshed session must also be the saved row, or a restart would bring back the older
    // values.
    const DataSyncReport report = run(repository->synchronize(signedIn));

    EXPECT_TRUE(report.failures().isEmpty()) << report.failures().join(" | ").toStdString();
    EXPECT_EQ(report.session().realm(), "acme.sip.test");
    EXPECT_EQ(report.session().callerIdNumber(), "+15550100");
    EXPECT_THAT(report.session().callerIdOptions(), ElementsAre("+15550100", "+15550199"));
    EXPECT_EQ(run(database.currentSession()), report.session());
    EXPECT_EQ(server.requestsTo("GET", "/token_auth").size(), 1);

    QStringList contacts;
    for (const Contact& contact : cachedContacts()) {
        contacts << contact.name();
    }
    EXPECT_THAT(contacts, ElementsAre("Alice", "Bob"));
    EXPECT_EQ(cachedDevices(), QStringList{"desk*"}) << "the one free device is chosen";
    // The password is found in the device's own resource and not in the listing, so this match
    // shows that choosing a device also fetches its credentials and stores them in the vault.
    EXPECT_EQ(run(secureStore.readDeviceSecret()),
              DeviceSecret({.id = "desk", .username = "sip-desk", .password = "pw-desk"}));
    const QList<VoicemailMessage> voicemails = cachedVoicemails();
    ASSERT_EQ(voicemails.size(), 1);
    EXPECT_EQ(voicemails.front().name(), "Carol");
}

TEST_F(AppDataRepositoryTest, SynchronisationRecordsEachFailedStepAndGoesOn) {
    const UserSession signedIn = signIn();
    // One fault for each of five steps: the first two hit the refresh of the session, the other
    // three hit contacts, devices and voicemail. None of them may stop the rest, so five entries
    // are expected in the report.
    server.failNext("GET", "/token_auth", 500);
    server.failNext("GET", "/accounts/acc1/external_numbers", 503);
    // Two directory entries under one id break the cached table's key: a local failure.
    server.setListing("/accounts/acc1/users",
                      {QJsonObject{{"id", "usr1"}}, QJsonObject{{"id", "usr1"}}});
    // The device listing itself is answered, but without the registrations it is unknown which
    // devices are in use. The device table is then expected to stay empty instead of being filled
    // halfway.
    server.failNext("GET", "/accounts/acc1/registrations", 502);
    server.failNext("GET", "/accounts/acc1/vmboxes/box1/messages", 504);

    const DataSyncReport report = run(repository->synchronize(signedIn));
    EXPECT_EQ(report.session(), signedIn);
    ASSERT_EQ(report.failures().size(), 5);
    EXPECT_EQ(report.failures()[0], "Nembra returned an unexpected response (500).");
    EXPECT_EQ(report.failures()[1], "Nembra returned an unexpected response (503).");
    // The two refresh failures have fixed places at the front. The three others are compared in
    // any order, so the test does not depend on which part ends first.
    EXPECT_THAT(report.failures().mid(2),
                UnorderedElementsAre("Unable to load contacts right now.",
                                     "Nembra returned an unexpected response (502).",
                                     "Nembra returned an unexpected response (504)."));
    EXPECT_TRUE(cachedContacts().isEmpty());
    EXPECT_TRUE(cachedDevices().isEmpty());
    EXPECT_TRUE(cachedVoicemails().isEmpty());
    const QString logged = logText();
    EXPECT_EQ(logged.count("app_data_repository.synchronize"), 2) << "only the refresh steps";
}

TEST_F(AppDataRepositoryTest, SynchronisationWithAnUnreachableServiceKeepsTheGivenSession) {
    const UserSession signedIn = signIn();
    // Points a new client at a port where nothing listens. The vault and the database stay the
    // same, so the stored token and the saved session from the sign-in are still in place.
    api = std::make_unique<KazooApi>(secureStore, settingsFor(closedPort()), log, diagnostics, time,
                                     time);
    repository = std::make_unique<AppDataRepository>(*api, database, secureStore, log);

    const DataSyncReport report = run(repository->synchronize(signedIn));
    EXPECT_EQ(report.session(), signedIn);
    // Five copies of one message, one for each of the steps that the test before this one makes
    // fail singly.
    EXPECT_EQ(report.failures(), QList<QString>(5, kUnreachable));
}

TEST_F(AppDataRepositoryTest, AnAuthenticationFailureEndsTheSynchronisationBeforeAnyWrite) {
    const UserSession signedIn = signIn();
    // With its token refused the client has to authenticate again, and the next line makes that
    // attempt fail with 401. This is the kind of failure that is thrown to the caller instead of
    // being recorded in the report.
    server.revokeTokens();
    server.failNext("PUT", "/user_auth", 401);

    EXPECT_EQ(failureText(repository->synchronize(signedIn)),
              "Invalid username, password, or account name.");
    EXPECT_TRUE(server.requestsTo("GET", "/accounts/acc1/users").isEmpty());
    EXPECT_TRUE(cachedContacts().isEmpty());
}

TEST_F(AppDataRepositoryTest, SynchronisationWithoutAVoicemailBoxClearsTheCachedMessages) {
    const UserSession signedIn = signIn();
    run(repository->synchronize(signedIn));
    ASSERT_EQ(cachedVoicemails().size(), 1);

    // The box disappears between two synchronizations. That is a valid state and not an error: the
    // report stays free of failures, the session loses its box and the messages cached by the
    // first run are removed.
    server.setListing("/accounts/acc1/vmboxes", {});
    const DataSyncReport report = run(repository->synchronize(signedIn));
    EXPECT_EQ(report.session().voicemailBoxId(), std::nullopt);
    EXPECT_TRUE(report.failures().isEmpty());
    EXPECT_TRUE(cachedVoicemails().isEmpty());
}

TEST_F(AppDataRepositoryTest, SynchronisationChoosesADeviceOnlyWhenTheChoiceIsClear) {
    struct Case {
        const char* name;
        QJsonArray devices;
        QStringList inUse;
        // The id of a device already marked as selected in the database before the
        // synchronization. The vault is left empty for it, so this case tests the selection in the
        // table alone.
        std::optional<QString> earlierChoice;
        QStringList cached;
        std::optional<QString> stored;
        bool inUseFailure;
    };
    // A choice needs exactly one free device and no earlier selection. With desk in use and laptop
    // free, laptop is taken; with both free, neither is. A sole device in use is not taken and is
    // reported. An earlier selection keeps its star, but its credentials are not fetched, so
    // nothing is stored.
    const Case cases[] = {
        {"one free", {device("desk", "Desk")}, {}, std::nullopt, {"desk*"}, "desk", false},
        {"one in use",
         {device("desk", "Desk")},
         {"desk"},
         std::nullopt,
         {"desk"},
         std::nullopt,
         true},
        {"one of two free",
         {device("desk", "Desk"), device("laptop", "Laptop")},
         {"desk"},
         std::nullopt,
         {"desk", "laptop*"},
         "laptop",
         false},
        {"two free",
         {device("desk", "Desk"), device("laptop", "Laptop")},
         {},
         std::nullopt,
         {"desk", "laptop"},
         std::nullopt,
         false},
        {"an earlier choice stays",
         {device("desk", "Desk"), device("laptop", "Laptop")},
         {},
         "desk",
         {"desk*", "laptop"},
         std::nullopt,
         false},
    };
    const UserSession signedIn = signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(database.replaceDevices("acc1", {}));
        // Empty strings stand for no secret: the vault then reads back nothing, as the two cases
        // with no stored device expect. The write also overwrites the preferred id left by the
        // case before.
        run(secureStore.writeDeviceSecret("", "", ""));
        if (c.earlierChoice) {
            // The placeholder row shares just its id with the device served next. The star must
            // therefore be carried over by id when the listing replaces the rows.
            run(database.replaceDevices(
                "acc1", {UserDevice({.id = *c.earlierChoice, .name = "x", .isSelected = true})}));
        }
        serveDevices(c.devices, c.inUse);

        const DataSyncReport report = run(repository->synchronize(signedIn));
        EXPECT_EQ(cachedDevices(), c.cached);
        EXPECT_EQ(storedDeviceId(), c.stored);
        EXPECT_EQ(report.failures().contains(kDeviceInUse), c.inUseFailure);
    }
}

// --- Device choice -------------------------------------------------------------------------

TEST_F(AppDataRepositoryTest, ADeviceInUseElsewhereIsTakenOverOnlyWhenAllowed) {
    const UserSession signedIn = signIn();
    // With both devices in use the synchronization chooses none, so the test starts without a
    // selection and without a stored secret.
    serveDevices({device("desk", "Desk"), device("laptop", "Laptop")}, {"desk", "laptop"});
    run(repository->synchronize(signedIn));
    const QList<UserDevice> devices = run(database.devicesForAccount("acc1"));
    const UserDevice desk = devices[0];

    EXPECT_EQ(failureText(repository->selectDevice(false, desk, signedIn)), kDeviceInUse);
    // The refusal has to come before the credentials are requested; no device resource was fetched
    // up to this point, not even by the synchronization.
    EXPECT_TRUE(server.requestsTo("GET", "/accounts/acc1/devices/desk").isEmpty());
    EXPECT_EQ(storedDeviceId(), std::nullopt);

    // The first argument allows the takeover. It leads to the first fetch of the credentials, the
    // star in the table and the secret in the vault.
    run(repository->selectDevice(true, desk, signedIn));
    EXPECT_EQ(cachedDevices(), (QStringList{"desk*", "laptop"}));
    EXPECT_EQ(storedDeviceId(), "desk");

    // The device chosen here is never refused, in use or not.
    const UserDevice selected = run(database.devicesForAccount("acc1"))[0];
    run(repository->selectDevice(false, selected, signedIn));
    // Two fetches in all: one for the takeover and one for the second choice, so choosing the
    // selected device again still provisions it anew.
    EXPECT_EQ(server.requestsTo("GET", "/accounts/acc1/devices/desk").size(), 2);
}

TEST_F(AppDataRepositoryTest, DeviceSecretComesFromTheVaultOrFromTheChosenDevice) {
    const UserSession signedIn = signIn();
    serveDevices({device("desk", "Desk"), device("laptop", "Laptop")}, {});
    // Two free devices leave the choice open, so there is neither a secret nor a preferred device
    // for the first load to fall back on.
    run(repository->synchronize(signedIn));
    ASSERT_EQ(cachedDevices(), (QStringList{"desk", "laptop"}));

    EXPECT_EQ(run(repository->loadDeviceSecret(signedIn)), std::nullopt) << "nothing chosen";

    // The arguments are id, password and SIP username, in that order, as the comparison below
    // shows. A complete secret is returned as it is, without a request for the device.
    run(secureStore.writeDeviceSecret("laptop", "pw", "sip"));
    const auto stored = run(repository->loadDeviceSecret(signedIn));
    EXPECT_EQ(stored, DeviceSecret({.id = "laptop", .username = "sip", .password = "pw"}));
    EXPECT_TRUE(server.requestsTo("GET", "/accounts/acc1/devices/laptop").isEmpty());

    // Credentials gone, the preferred device stays: it is provisioned and selected again.
    run(secureStore.writeDeviceSecret("laptop", "", ""));
    const auto provisioned = run(repository->loadDeviceSecret(signedIn));
    EXPECT_EQ(provisioned,
              DeviceSecret({.id = "laptop", .username = "sip-laptop", .password = "pw-laptop"}));
    // The fetched secret is also written back to the vault, so that a later load can be answered
    // from there as in the step before.
    EXPECT_EQ(run(secureStore.readDeviceSecret()), provisioned);
    EXPECT_EQ(cachedDevices(), (QStringList{"desk", "laptop*"}));
}

TEST_F(AppDataRepositoryTest, ARememberedDeviceInUseElsewhereIsProvisionedWithoutAsking) {
    const UserSession signedIn = signIn();
    serveDevices({device("desk", "Desk"), device("laptop", "Laptop")}, {"laptop"});
    run(repository->synchronize(signedIn));
    ASSERT_EQ(cachedDevices(), (QStringList{"desk*", "laptop"})) << "the free one was chosen";
    // No row has the id "none", so this takes the star from desk and gives it to no other device.
    // Laptop, remembered in the vault alone, is then the single hint left for the load.
    run(database.selectDevice("acc1", "none"));
    run(secureStore.writeDeviceSecret("laptop", "", ""));
    ASSERT_EQ(cachedDevices(), (QStringList{"desk", "laptop"}));

    // Laptop is registered elsewhere, and selectDevice without permission would refuse it. Loading
    // a remembered device goes past that check and fetches its credentials once.
    const auto provisioned = run(repository->loadDeviceSecret(signedIn));
    ASSERT_TRUE(provisioned);
    EXPECT_EQ(provisioned->id(), "laptop");
    EXPECT_EQ(server.requestsTo("GET", "/accounts/acc1/devices/laptop").size(), 1);
    EXPECT_EQ(cachedDevices(), (QStringList{"desk", "laptop*"}));
}

// --- Voicemail -----------------------------------------------------------------------------

TEST_F(AppDataRepositoryTest, VoicemailDetailsLoadTheirHalvesIndependently) {
    const UserSession signedIn = signIn();
    run(repository->synchronize(signedIn));
    // Handlers set on the HTTP server take the whole path with its "/v2" prefix, while the helpers
    // that serve resources and listings take it without.
    server.http().on(
        "GET", "/v2/accounts/acc1/vmboxes/box1/messages/m1/raw",
        [](const HttpRequest&) { return HttpResponse::bytes(200, "RIFFaudio", "audio/wav"); });

    const VoicemailDetails loaded = run(repository->loadVoicemailDetails("m1", signedIn));
    EXPECT_EQ(loaded.transcription(), "Call me back");
    EXPECT_EQ(loaded.audio(), VoicemailAudio({.bytes = "RIFFaudio", .mimeType = "audio/wav"}));
    EXPECT_EQ(loaded.transcriptionError(), std::nullopt);
    // Loading the details has a second effect: the transcription is written into the cached
    // message, so the voicemail list shows it as well.
    EXPECT_EQ(cachedVoicemails().front().transcript(), "Call me back");

    // Replaces the handler above so that the audio alone fails. The call must still succeed,
    // returning the transcription and putting the audio's error into its own field.
    server.http().on("GET", "/v2/accounts/acc1/vmboxes/box1/messages/m1/raw",
                     [](const HttpRequest&) { return HttpResponse::json(500, {}); });
    const VoicemailDetails halfway = run(repository->loadVoicemailDetails("m1", signedIn));
    EXPECT_EQ(halfway.transcription(), "Call me back");
    EXPECT_EQ(halfway.audio(), std::nullopt);
    EXPECT_EQ(halfway.audioError(), "Nembra returned an unexpected response (500).");
    EXPECT_TRUE(logText().contains("app_data_repository.loadVoicemailDetails"));

    const UserSession withoutBox = UserSession(
        {.userId = "usr1", .accountId = "acc1", .accountName = "acme", .username = "alice"});
    // A session without a box leaves nothing to ask for, so the whole call fails here instead of
    // filling the error fields of the two halves.
    EXPECT_EQ(failureText(repository->loadVoicemailDetails("m1", withoutBox)),
              "No voicemail box is assigned to this user.");
}

TEST_F(AppDataRepositoryTest, FolderChangesAndDeletionsReachTheServiceBeforeTheCache) {
    const UserSession signedIn = signIn();
    run(repository->synchronize(signedIn));
    const QString messagesPath = "/v2/accounts/acc1/vmboxes/box1/messages";
    // Captured by reference, so the test can change the service's answer later without installing
    // another handler.
    bool confirm = true;
    server.http().on("POST", messagesPath, [&](const HttpRequest&) {
        return HttpResponse::json(
            {{"data", QJsonObject{{"succeeded", confirm ? QJsonArray{"m1"} : QJsonArray{}}}}});
    });

    run(repository->updateVoicemailFolder("saved", "m1", signedIn));
    EXPECT_EQ(server.http().requestsTo("POST", messagesPath).size(), 1);
    EXPECT_EQ(cachedVoicemails().front().folder(), "saved");

    confirm = false;
    // The service answers this request normally but with an empty list of successes. Success thus
    // depends on the message's id being in that list, and the cache must keep "saved" when it is
    // not.
    EXPECT_EQ(failureText(repository->updateVoicemailFolder("deleted", "m1", signedIn)),
              "The voicemail could not be updated. Please refresh and try again.");
    EXPECT_EQ(cachedVoicemails().front().folder(), "saved");

    // Without a voicemail box a folder change does nothing and succeeds; a deletion fails.
    const UserSession withoutBox = UserSession(
        {.userId = "usr1", .accountId = "acc1", .accountName = "acme", .username = "alice"});
    EXPECT_NO_THROW(run(repository->updateVoicemailFolder("new", "m1", withoutBox)));
    EXPECT_EQ(cachedVoicemails().front().folder(), "saved");
    EXPECT_EQ(failureText(repository->deleteVoicemail("m1", withoutBox)),
              "No voicemail box is configured.");
    // Still the two requests from the calls with a box: the folder change and the deletion attempt
    // without one must not reach the service.
    EXPECT_EQ(server.http().requestsTo("POST", messagesPath).size(), 2);
    EXPECT_EQ(cachedVoicemails().size(), 1);

    run(repository->deleteVoicemail("m1", signedIn));
    EXPECT_EQ(server.requestsTo("DELETE", "/accounts/acc1/vmboxes/box1/messages/m1").size(), 1);
    EXPECT_TRUE(cachedVoicemails().isEmpty());
}

// --- Account settings, calls and preferences -----------------------------------------------

TEST_F(AppDataRepositoryTest, DoNotDisturbAndCallerIdChangeTheAccountAndTheSavedSession) {
    const UserSession signedIn = signIn();
    const UserSession quiet = run(repository->setDnd(true, signedIn));
    EXPECT_TRUE(quiet.dndEnabled());
    // A function and not a value, so that each check sees the user as the service holds it at that
    // moment. QJsonValue lets the lookups be chained, and a missing key gives an undefined value.
    const auto storedUser = [&] {
        return QJsonValue(server.resource("/accounts/acc1/users/usr1"));
    };
    EXPECT_TRUE(storedUser()["do_not_disturb"]["enabled"].toBool());

    // An empty number means a hidden caller ID: the service's user loses the field altogether,
    // while the session keeps an empty string. Passing on the session returned by setDnd is what
    // carries the do-not-disturb setting into the result.
    const UserSession hidden = run(repository->setCallerId("", quiet));
    EXPECT_EQ(hidden.callerIdNumber(), "");
    EXPECT_TRUE(hidden.dndEnabled());
    EXPECT_FALSE(storedUser()["caller_id"]["external"].toObject().contains("number"));
    EXPECT_EQ(storedUser()["first_name"], "Alice") << "the rest of the user stays";
    EXPECT_EQ(run(database.currentSession()), hidden);

    // The service is changed first, so its refusal has to leave the saved session exactly as it
    // was, with do-not-disturb still on.
    server.failNext("POST", "/accounts/acc1/users/usr1", 500);
    EXPECT_EQ(failureText(repository->setDnd(false, hidden)),
              "Nembra returned an unexpected response (500).");
    EXPECT_EQ(run(database.currentSession()), hidden) << "no local write without the service";
}

TEST_F(AppDataRepositoryTest, CompletedCallsGoIntoTheHistoryByDisposition) {
    struct Case {
        const char* id;
        VoiceCallDirection direction;
        VoiceCallDisposition disposition;
        CallType type;
    };
    // The disposition decides the type except for failed calls, which have no type of their own in
    // these cases and are filed by direction: a failed outgoing call becomes outgoing and a failed
    // incoming one incoming.
    const Case cases[] = {
        {"in", VoiceCallDirection::incoming, VoiceCallDisposition::incoming, CallType::incoming},
        {"out", VoiceCallDirection::outgoing, VoiceCallDisposition::outgoing, CallType::outgoing},
        {"missed", VoiceCallDirection::incoming, VoiceCallDisposition::missed, CallType::missed},
        {"rejected", VoiceCallDirection::incoming, VoiceCallDisposition::rejected,
         CallType::rejected},
        {"failed-out", VoiceCallDirection::outgoing, VoiceCallDisposition::failed,
         CallType::outgoing},
        {"failed-in", VoiceCallDirection::incoming, VoiceCallDisposition::failed,
         CallType::incoming},
    };
    QDateTime endedAt(QDate(2026, 2, 20), QTime(10, 0), Qt::UTC);
    for (const Case& c : cases) {
        // Gives the calls different end times, one minute apart from 10:01 to 10:06, so that their
        // order in the history is defined.
        endedAt = endedAt.addSecs(60);
        run(repository->saveCompletedCall(
            "acc1",
            CompletedVoiceCall({.id = c.id,
                                .direction = c.direction,
                                .disposition = c.disposition,
                                .number = "2002",
                                .endedAt = endedAt,
                                .duration = std::chrono::seconds(65)}),
            "Bob"));
    }
    QMap<QString, CallType> types;
    for (const RecentCall& entry : callHistory()) {
        types.insert(entry.id(), entry.type());
    }
    for (const Case& c : cases) {
        EXPECT_EQ(types.value(c.id), c.type) << c.id;
    }

    // The session controller saves a call again when the caller's name resolves.
    run(repository->saveCompletedCall(
        "acc1", CompletedVoiceCall({.id = "in", .number = "2002", .endedAt = endedAt.addSecs(60)}),
        "Robert"));
    const QList<RecentCall> history = callHistory();
    EXPECT_EQ(history.size(), 6);
    EXPECT_EQ(history.front().id(), "in");
    EXPECT_EQ(history.front().name(), "Robert");
    EXPECT_EQ(history.front().duration(), std::nullopt);
}

TEST_F(AppDataRepositoryTest, PreferencesReadBackWithTheirDefaults) {
    EXPECT_EQ(run(repository->loadAppearance()), AppAppearance::automatic);
    // An unknown word in the store is read as the default and does not raise an error.
    run(database.writePreference("appearance", "sepia"));
    EXPECT_EQ(run(repository->loadAppearance()), AppAppearance::automatic);
    run(repository->saveAppearance(AppAppearance::light));
    EXPECT_EQ(run(repository->loadAppearance()), AppAppearance::light);

    EXPECT_EQ(run(repository->loadAudioDevicePreferences()), AudioDevicePreferences({}));
    run(repository->saveSpeakerPreference("speaker-2"));
    run(repository->saveMicrophonePreference("mic-3"));
    // Written through the database directly, unlike the speaker and the microphone, yet it has to
    // come back from the same load as those two.
    run(database.writePreference("video_camera", "cam-1"));
    EXPECT_EQ(run(repository->loadAudioDevicePreferences()),
              AudioDevicePreferences(
                  {.speakerId = "speaker-2", .microphoneId = "mic-3", .cameraId = "cam-1"}));

    // Four ways for the stored text to be unusable: another version, a username that is blank once
    // trimmed, text that is not JSON, and JSON that is an array instead of an object. All of them
    // read as no remembered login, without an exception.
    for (const char* stored :
         {R"({"version":2,"username":"alice","accountName":"acme"})",
          R"({"version":1,"username":"  ","accountName":"acme"})", "not json", "[1]"}) {
        run(database.writePreference(kRememberedLogin, stored));
        EXPECT_EQ(run(repository->loadRememberedLogin()), std::nullopt) << stored;
    }
    // Names are trimmed on reading too, so an entry stored with spaces still gives a clean
    // username.
    run(database.writePreference(kRememberedLogin,
                                 R"({"version":1,"username":" bob ","accountName":"acme"})"));
    EXPECT_EQ(run(repository->loadRememberedLogin()),
              RememberedLoginIdentity({.username = "bob", .accountName = "acme"}));
    run(repository->clearRememberedLogin());
    EXPECT_EQ(run(repository->loadRememberedLogin()), std::nullopt);
}

}  // namespace
}  // namespace nembra::testing
