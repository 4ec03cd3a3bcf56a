/*
 * Checks the client's account operations one by one: sign-in, session refresh, contacts, devices,
 * caller ID, voicemail, password recovery and queues. A typical test stores a session with
 * signedIn(), places JSON on the fake server, runs one operation, and compares both the parsed
 * result and the request that was sent. Much of the data is deliberately incomplete or of the
 * wrong JSON type, which pins down the fallback for each field and separates what is tolerated
 * from what fails the whole call. Sign-in and password recovery start without a stored session,
 * and their requests must carry no token.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "kazoo_api_harness.h"
#include "lib/features/account/data/kazoo/kazoo_api.h"

namespace nembra::testing {
namespace {

using KazooResourcesTest = KazooApiTest;

// Computes the expected credentials apart from the client, as lower-case hex of the UTF-8 text.
QString md5(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// What the service holds for the signed-in user in most tests.
void serveAccount(FakeKazooServer& server, const QJsonObject& user, const QJsonArray& boxes) {
    server.setResource("/accounts/acc1", {{"realm", "acme.sip.test"}});
    server.setResource("/accounts/acc1/users/usr1", user);
    server.setListing("/accounts/acc1/vmboxes", boxes);
}

// Names and number differ from what the server returns, so a test can tell a kept value from a
// fresh one.
UserSession session(bool isAdmin = false) {
    return UserSession({.userId = "usr1",
                        .accountId = "acc1",
                        .accountName = "acme",
                        .username = "alice",
                        .firstName = "Old",
                        .lastName = "Name",
                        .isAdmin = isAdmin,
                        .callerIdNumber = "+15550100"});
}

TEST_F(KazooResourcesTest, SignInStoresTheSessionAndReadsTheAccount) {
    // Registered under the full name with its "1234 - " prefix, so the sign-in succeeds only if
    // the client expands the alias. The spaces belong to the password.
    server.addLogin({.username = "bob",
                     .password = " pass word ",
                     .accountName = "1234 - ACME Corp",
                     .accountId = "acc1",
                     .userId = "usr1",
                     .userInfo = {{"first_name", "Bob"}, {"priv_level", "admin"}}});
    serveAccount(server,
                 {{"first_name", "Robert"},
                  {"presence_id", "2001"},
                  {"do_not_disturb", QJsonObject{{"enabled", true}}}},
                 {QJsonObject{{"id", "box1"}}, QJsonObject{{"id", "box2"}}});

    // User name and account name are trimmed and the password is not. " ACME Corp " matches the
    // alias "acme corp" in spite of its case, and keeps its own capitals after the prefix.
    const UserSession signedIn = run(api->authenticate(LoginCredentials(
        {.username = "  bob ", .password = " pass word ", .accountName = " ACME Corp "})));

    const auto signIn = server.requestsTo("PUT", "/user_auth").first();
    const QJsonObject data = signIn.json()["data"].toObject();
    EXPECT_EQ(data["credentials"].toString(), md5("bob: pass word "));
    EXPECT_EQ(data["account_name"].toString(), "1234 - ACME Corp");
    // There is no session yet, so the request must not carry a token.
    EXPECT_TRUE(signIn.header("x-auth-token").isEmpty());
    EXPECT_EQ(vault.accessToken, server.latestToken());
    EXPECT_EQ(vault.accountName, "1234 - ACME Corp");
    EXPECT_EQ(vault.authHash, md5("bob: pass word "));

    EXPECT_EQ(signedIn.userId(), "usr1");
    EXPECT_EQ(signedIn.accountId(), "acc1");
    EXPECT_EQ(signedIn.accountName(), "1234 - ACME Corp");
    EXPECT_EQ(signedIn.username(), "bob");
    // The user document wins over the sign-in reply, so "Bob" becomes "Robert". Neither gives a
    // last name, which leaves it empty. The administrator right comes from the reply, as the
    // document has no priv_level.
    EXPECT_EQ(signedIn.firstName(), "Robert");
    EXPECT_EQ(signedIn.lastName(), "");
    EXPECT_TRUE(signedIn.isAdmin());
    EXPECT_TRUE(signedIn.dndEnabled());
    EXPECT_EQ(signedIn.queueStatus(), "not_logged_in");
    EXPECT_EQ(signedIn.realm(), "acme.sip.test");
    EXPECT_EQ(signedIn.presenceId(), "2001");
    // The user has two boxes; the first one listed is taken.
    EXPECT_EQ(signedIn.voicemailBoxId(), "box1");
    EXPECT_EQ(signedIn.callerIdNumber(), std::nullopt);
    EXPECT_EQ(server.requestsTo("GET", "/accounts/acc1/vmboxes")
                  .first()
                  .query.queryItemValue("filter_owner_id"),
              "usr1");
    // The redactor has to know the password exactly as typed, spaces included, or it could not
    // find it in a log text.
    EXPECT_TRUE(redactor.secrets().contains(" pass word "));
    EXPECT_EQ(api->authenticationGeneration(), 1);
}

TEST_F(KazooResourcesTest, SignInFailures) {
    // The first case goes through the fake's own sign-in with a wrong password; the others replace
    // the reply. 401 and 403 count as authentication failures, while an outage or a malformed
    // success does not, so the user is not told that the password is wrong. A malformed success
    // has no status to report.
    struct Case {
        const char* name;
        std::function<HttpResponse(const HttpRequest&)> answer;  // none: the real sign-in
        QString password;
        QString message;
        std::optional<int> status;
        bool authentication;
    };
    const auto answering = [](HttpResponse response) {
        return [response](const HttpRequest&) { return response; };
    };
    const Case cases[] = {
        {"wrong password", nullptr, "wrong", "Invalid username, password, or account name.", 401,
         true},
        {"refused", answering(HttpResponse::json(403, {})), "secret pass",
         "Invalid username, password, or account name.", 403, true},
        {"outage", answering(HttpResponse::json(500, {})), "secret pass",
         "Nembra returned an unexpected response (500).", 500, false},
        {"no token",
         answering(HttpResponse::json(
             {{"data", QJsonObject{{"account_id", "acc1"}, {"owner_id", "usr1"}}}})),
         "secret pass", "Nembra returned an incomplete response.", std::nullopt, false},
        {"no owner",
         answering(HttpResponse::json(
             {{"auth_token", "t"}, {"data", QJsonObject{{"account_id", "acc1"}}}})),
         "secret pass", "Nembra returned an incomplete response.", std::nullopt, false},
        {"not an object", answering(HttpResponse::bytes(200, "[]", "application/json")),
         "secret pass", "Nembra returned an unexpected response.", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in each round, so the reply of the case before does not carry over.
        server.http().on("PUT", "/v2/user_auth", c.answer);
        const KazooApiException failure = failureOf(api->authenticate(LoginCredentials(
            {.username = "alice", .password = c.password, .accountName = "acme"})));
        EXPECT_EQ(failure.message(), c.message);
        EXPECT_EQ(failure.statusCode(), c.status);
        EXPECT_EQ(failure.isAuthenticationFailure(), c.authentication);
        // The counter is not reset between cases, so zero here covers all the cases run so far.
        EXPECT_EQ(vault.sessionWrites, 0) << "a failed sign-in leaves the vault alone";
    }
}

TEST_F(KazooResourcesTest, SignInOverlappedBySignOutIsStale) {
    // Holding the reply fixes the order: the request reaches the server, the client is signed out,
    // and only then does the answer arrive. Without awaitRequests the sign-out could come before
    // the request was sent.
    server.http().holdResponses(true);
    auto pending = start(api->authenticate(
        LoginCredentials({.username = "alice", .password = "secret pass", .accountName = "acme"})));
    ASSERT_TRUE(awaitRequests(1));
    api->invalidateAuthentication();
    server.http().releaseHeld();
    // The server accepted the login, yet the result is refused because authentication was
    // invalidated in the meantime. Storing it would sign the user in again after a sign-out.
    EXPECT_EQ(failureOf(pending).message(),
              "Your session is no longer active. Please sign in again.");
    EXPECT_EQ(vault.sessionWrites, 0);
}

TEST_F(KazooResourcesTest, RefreshKeepsWhatTheServiceDoesNotSay) {
    signedIn();
    // The document says "user" where the session says administrator, and "enabled" is the text
    // "true" instead of the JSON value. The mailbox list is empty.
    serveAccount(
        server, {{"priv_level", "user"}, {"do_not_disturb", QJsonObject{{"enabled", "true"}}}}, {});
    const UserSession refreshed = run(api->refreshUserSession(session(true)));
    // A refresh keeps the session's administrator right, whatever priv_level the user document
    // has.
    EXPECT_TRUE(refreshed.isAdmin());
    EXPECT_FALSE(refreshed.dndEnabled()) << "only the JSON value true enables it";
    EXPECT_EQ(refreshed.voicemailBoxId(), std::nullopt);
    // Missing from the document, so the session's value stays. The presence id is missing from
    // both and remains unset.
    EXPECT_EQ(refreshed.firstName(), "Old");
    EXPECT_EQ(refreshed.callerIdNumber(), "+15550100");
    EXPECT_EQ(refreshed.presenceId(), std::nullopt);
}

TEST_F(KazooResourcesTest, DirectoryUsersBecomeContacts) {
    signedIn();
    // Three levels of fallback. The first entry has a name with stray spaces and a numeric
    // presence_id, the second only a user name, and the third a first name that is blank once
    // trimmed.
    server.setListing("/accounts/acc1/users", {QJsonObject{{"id", "u1"},
                                                           {"first_name", " Ada "},
                                                           {"last_name", "lovelace king"},
                                                           {"presence_id", 2001},
                                                           {"email", "ada@test"}},
                                               QJsonObject{{"id", "u2"}, {"username", "jdoe"}},
                                               QJsonObject{{"id", "u3"}, {"first_name", "  "}}});
    const QList<Contact> contacts = run(api->getContacts("acc1"));
    ASSERT_EQ(contacts.size(), 3);
    // The spaces around "Ada" are gone and the number 2001 has become text. The initials stop at
    // two letters, A and L, although the name has three words, and they are in upper case.
    EXPECT_EQ(contacts[0], Contact({.id = "u1",
                                    .name = "Ada lovelace king",
                                    .extension = "2001",
                                    .initials = "AL",
                                    .email = "ada@test"}));
    EXPECT_EQ(contacts[1].name(), "jdoe");
    EXPECT_EQ(contacts[2].name(), "Unknown user");
    // The initials are taken from the fallback name, "Unknown user".
    EXPECT_EQ(contacts[2].initials(), "UU");

    // A missing name has a fallback, but a missing id does not: one such entry fails the whole
    // list.
    server.setListing("/accounts/acc1/users", {QJsonObject{{"first_name", "No id"}}});
    EXPECT_EQ(failureOf(api->getContacts("acc1")).message(),
              "Nembra returned an incomplete response.");
}

TEST_F(KazooResourcesTest, DevicesWithTheirRegistrations) {
    signedIn();
    // Each device lacks something different: d1 has its user name at the top level, d2 has it only
    // under "sip" and has no name, and d3 has no user name at all.
    server.setListing("/accounts/acc1/devices",
                      {QJsonObject{{"id", "d1"}, {"name", "Desk"}, {"username", "user_d1"}},
                       QJsonObject{{"id", "d2"}, {"sip", QJsonObject{{"username", "sip_d2"}}}},
                       QJsonObject{{"id", "d3"}, {"name", "Laptop"}}});
    // Only a registration authorized by a device marks that device as in use. The second entry
    // names d3 but is of type "user", so d3 stays unused.
    server.setListing("/accounts/acc1/registrations",
                      {QJsonObject{{"authorizing_type", "device"}, {"authorizing_id", "d1"}},
                       QJsonObject{{"authorizing_type", "user"}, {"authorizing_id", "d3"}}});
    const QList<UserDevice> devices = run(api->getDevices("acc1", "usr1"));
    const QList<UserDevice> expected = {
        UserDevice({.id = "d1", .name = "Desk", .username = "user_d1", .isInUse = true}),
        UserDevice({.id = "d2", .name = "Softphone", .username = "sip_d2"}),
        UserDevice({.id = "d3", .name = "Laptop", .username = ""}),
    };
    EXPECT_EQ(devices, expected);
    // The narrowing to the user's own enabled softphones is left to the service, so the query has
    // to carry all three filters.
    const QUrlQuery query = server.requestsTo("GET", "/accounts/acc1/devices").first().query;
    EXPECT_EQ(query.queryItemValue("filter_owner_id"), "usr1");
    EXPECT_EQ(query.queryItemValue("filter_device_type"), "softphone");
    EXPECT_EQ(query.queryItemValue("filter_enabled"), "true");
}

TEST_F(KazooResourcesTest, DeviceSecret) {
    signedIn();
    server.setResource("/accounts/acc1/devices/d1",
                       {{"id", "d1"}, {"sip", QJsonObject{{"username", "u"}, {"password", "p"}}}});
    EXPECT_EQ(run(api->getDeviceSecret("acc1", "d1")),
              DeviceSecret({.id = "d1", .username = "u", .password = "p"}));
    // User name and password are both needed to register, so a secret without its password is an
    // error and not a partial result.
    server.setResource("/accounts/acc1/devices/d1",
                       {{"id", "d1"}, {"sip", QJsonObject{{"username", "u"}}}});
    EXPECT_EQ(failureOf(api->getDeviceSecret("acc1", "d1")).message(),
              "Nembra returned an incomplete response.");
}

TEST_F(KazooResourcesTest, CallerIdAndDndRewriteTheWholeUser) {
    signedIn();
    const QString path = "/accounts/acc1/users/usr1";
    // Has fields that the two setters must leave alone: the first name, the external name and the
    // internal number. As the whole document is sent back, losing one on the way would erase it on
    // the server.
    const QJsonObject user{
        {"first_name", "Alice"},
        {"caller_id", QJsonObject{{"external", QJsonObject{{"number", "+1555"}, {"name", "A"}}},
                                  {"internal", QJsonObject{{"number", "2001"}}}}},
        {"do_not_disturb", QJsonObject{{"enabled", false}}}};
    server.setResource(path, user);

    // An empty number removes the "number" key instead of storing an empty text; the name beside
    // it stays.
    run(api->setCallerId("acc1", "", "usr1"));
    QJsonObject expected = user;
    expected["caller_id"] = QJsonObject{{"external", QJsonObject{{"name", "A"}}},
                                        {"internal", QJsonObject{{"number", "2001"}}}};
    EXPECT_EQ(server.resource(path), expected);

    run(api->setCallerId("acc1", "+1777", "usr1"));
    run(api->setDnd("acc1", true, "usr1"));
    // QJsonObject compares by content, so the order of the keys does not matter here.
    expected["caller_id"] =
        QJsonObject{{"external", QJsonObject{{"name", "A"}, {"number", "+1777"}}},
                    {"internal", QJsonObject{{"number", "2001"}}}};
    expected["do_not_disturb"] = QJsonObject{{"enabled", true}};
    EXPECT_EQ(server.resource(path), expected);
    // One write for each of the three setter calls above.
    EXPECT_EQ(server.requestsTo("POST", path).size(), 3);

    // A user without a do_not_disturb object gets one, so the setter does not depend on the field
    // being there.
    server.setResource("/accounts/acc1/users/usr2", {});
    run(api->setDnd("acc1", true, "usr2"));
    EXPECT_EQ(server.resource("/accounts/acc1/users/usr2"),
              QJsonObject({{"do_not_disturb", QJsonObject{{"enabled", true}}}}));
}

TEST_F(KazooResourcesTest, CallerIdOptions) {
    signedIn();
    server.setResource(
        "/accounts/acc1/users/usr1",
        {{"caller_id", QJsonObject{{"external", QJsonObject{{"number", "+1555"}}}}}});
    // The second callflow has plain text where a list belongs, so its number is ignored. "2001" in
    // the first one is not offered either.
    server.setListing("/accounts/acc1/callflows/",
                      {QJsonObject{{"numbers", QJsonArray{"+15550003", "2001", "+15550001"}}},
                       QJsonObject{{"numbers", "+15559999"}}});
    server.setListing("/accounts/acc1/external_numbers",
                      {QJsonObject{{"number", "+15550001"}}, QJsonObject{{"number", "0800123"}},
                       QJsonObject{{"name", "no number"}}});
    const OperationalSettings settings = run(api->getOperationalSettings("acc1", "usr1"));
    EXPECT_EQ(settings.callerIdNumber(), "+1555");
    // Both sources are merged, without duplicates and sorted as text: "+15550001" is in both lists
    // and appears once, and "+" sorts before "0". The current number, "+1555", is reported by
    // itself and not added to the options.
    EXPECT_EQ(settings.callerIdOptions(), QList<QString>({"+15550001", "+15550003", "0800123"}));
    const QUrlQuery query = server.requestsTo("GET", "/accounts/acc1/callflows/").first().query;
    EXPECT_EQ(query.queryItemValue("filter_owner_id"), "usr1");
    EXPECT_EQ(query.queryItemValue("filter_type"), "mainUserCallflow");
}

TEST_F(KazooResourcesTest, ListsRefusedToNonAdministratorsCostOnlyTheirOptions) {
    signedIn();
    server.setResource("/accounts/acc1/users/usr1", {});
    server.setListing("/accounts/acc1/external_numbers", {QJsonObject{{"number", "+15550001"}}});
    // A 403 normally means a lost session. For this list it must not, or users without the right
    // to read it would be signed out; the numbers from the other list are still offered.
    server.failNext("GET", "/accounts/acc1/callflows/", 403);
    EXPECT_EQ(run(api->getOperationalSettings("acc1", "usr1")).callerIdOptions(),
              QList<QString>({"+15550001"}));

    server.failNext("GET", "/accounts/acc1/users/usr1", 403);
    const KazooApiException failure = failureOf(api->getOperationalSettings("acc1", "usr1"));
    EXPECT_TRUE(failure.isAuthenticationFailure()) << "the user itself refused is a lost session";
}

TEST_F(KazooResourcesTest, VoicemailMessages) {
    signedIn();
    // The first message has both media_id and id, a timestamp too large for 32 bits and a
    // fractional length. The second has little more than an id, with its timestamp as text and a
    // length that is not a number.
    server.setListing("/accounts/acc1/vmboxes/box1/messages",
                      {QJsonObject{{"media_id", "med1"},
                                   {"id", "m1"},
                                   {"caller_id_name", " Bob Jones "},
                                   {"caller_id_number", "+15550100"},
                                   {"transcription", QJsonObject{{"text", "Call me"}}},
                                   {"folder", "saved"},
                                   {"timestamp", 63900000000.0},
                                   {"length", 4500.7}},
                       QJsonObject{{"id", "m2"}, {"timestamp", "1700000000"}, {"length", "long"}}});
    const QList<VoicemailMessage> messages = run(api->getVoicemails("acc1", "box1"));
    ASSERT_EQ(messages.size(), 2);
    // media_id is preferred over id, and 4500.7 milliseconds is cut to 4500, not rounded to 4501.
    EXPECT_EQ(messages[0], VoicemailMessage({.id = "med1",
                                             .name = "Bob Jones",
                                             .extension = "+15550100",
                                             .initials = "BJ",
                                             .transcript = "Call me",
                                             .folder = "saved",
                                             .timestamp = 63900000000,
                                             .durationMs = 4500}));
    // The timestamp "1700000000" is read as a number, while the unusable length leaves the
    // duration at its default. A message without a folder counts as new.
    EXPECT_EQ(messages[1], VoicemailMessage({.id = "m2",
                                             .name = "Unknown Caller",
                                             .extension = "Unknown",
                                             .initials = "UC",
                                             .transcript = "",
                                             .folder = "new",
                                             .timestamp = 1700000000}));
}

TEST_F(KazooResourcesTest, FolderChangeCountsUnlessTheServiceDeniesIt) {
    struct Case {
        const char* name;
        QJsonObject data;
        bool done;
    };
    // Any entry under "failed", in a list or an object, means failure, even if the same message is
    // also under "succeeded". If there is a "succeeded" list, it must name the message, so an
    // empty one is a failure too. With neither list, the successful reply alone is enough.
    const Case cases[] = {
        {"listed as succeeded", {{"succeeded", QJsonArray{"m1"}}, {"failed", QJsonArray{}}}, true},
        {"failed list", {{"succeeded", QJsonArray{"m1"}}, {"failed", QJsonArray{"m1"}}}, false},
        {"failed object", {{"failed", QJsonObject{{"m1", "error"}}}}, false},
        {"another message succeeded", {{"succeeded", QJsonArray{"m2"}}}, false},
        {"neither list", {}, true},
        {"an empty succeeded list", {{"succeeded", QJsonArray{}}}, false},
    };
    signedIn();
    const QString path = "/v2/accounts/acc1/vmboxes/box1/messages";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler refers to this round's case, so the operation has to finish before the loop
        // moves on, which both branches below make sure of.
        server.http().on("POST", path, [&](const HttpRequest&) {
            return HttpResponse::json({{"data", c.data}});
        });
        auto pending = start(api->updateVoicemailFolder("acc1", "saved", "box1", "m1"));
        if (c.done) {
            EXPECT_NO_THROW(finish(pending));
        } else {
            EXPECT_EQ(failureOf(pending).message(),
                      "The voicemail could not be updated. Please refresh and try again.");
        }
    }
    // The request body does not depend on the case, so checking the first one is enough.
    const QJsonObject body =
        server.http().requestsTo("POST", path).first().json()["data"].toObject();
    EXPECT_EQ(body["messages"], QJsonArray{"m1"});
    EXPECT_EQ(body["folder"], "saved");
    EXPECT_EQ(body["ui_metadata"]["version"], "kolvane");
    EXPECT_EQ(body["ui_metadata"]["origin"], "voicemails");
}

TEST_F(KazooResourcesTest, VoicemailDeletionAndTranscript) {
    signedIn();
    const QString path = "/accounts/acc1/vmboxes/box1/messages/m1";
    run(api->deleteVoicemail("acc1", "box1", "m1"));
    // Exactly one request, so the deletion is neither repeated nor dropped.
    EXPECT_EQ(server.requestsTo("DELETE", path).size(), 1);

    server.setResource(path, {{"transcription", QJsonObject{{"text", "Hello"}}}});
    EXPECT_EQ(run(api->getVoicemailTranscription("acc1", "box1", "m1")), "Hello");
    // An empty text is reported as no transcript, so a caller has one state to handle and not two.
    server.setResource(path, {{"transcription", QJsonObject{{"text", ""}}}});
    EXPECT_EQ(run(api->getVoicemailTranscription("acc1", "box1", "m1")), std::nullopt);
}

TEST_F(KazooResourcesTest, PasswordRecovery) {
    struct Case {
        const char* name;
        HttpResponse answer;
        std::optional<PasswordRecoveryResult> result;  // none: fails as unavailable
    };
    // For a 2xx reply the body decides: a non-empty "error" fails unless it names a missing user,
    // in any case of letters. Among the 4xx replies, 408 and 429 are temporary and leave the
    // service unavailable; the others listed mean that the details match no user.
    const Case cases[] = {
        {"accepted", HttpResponse::json({{"status", "success"}}), PasswordRecoveryResult::sent},
        {"accepted with empty error", HttpResponse::json({{"error", ""}}),
         PasswordRecoveryResult::sent},
        {"2xx naming a missing user", HttpResponse::json({{"error", "User Not Found"}}),
         PasswordRecoveryResult::notFound},
        {"2xx with another error", HttpResponse::json({{"error", "mailer down"}}), std::nullopt},
        {"2xx that is not an object", HttpResponse::bytes(200, "ok", "text/plain"), std::nullopt},
        {"404", HttpResponse::json(404, {}), PasswordRecoveryResult::notFound},
        {"400 naming a missing user", HttpResponse::json(400, {{"message", "not_found"}}),
         PasswordRecoveryResult::notFound},
        {"400 malformed request", HttpResponse::json(400, {{"message", "invalid data"}}),
         PasswordRecoveryResult::notFound},
        {"403 refused", HttpResponse::json(403, {}), PasswordRecoveryResult::notFound},
        {"429", HttpResponse::json(429, {}), std::nullopt},
        {"408", HttpResponse::json(408, {}), std::nullopt},
        {"503", HttpResponse::json(503, {}), std::nullopt},
    };
    const QString path = "/v2/user_auth/recovery";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler holds a reference to the current case, and each round waits for its
        // operation before the next begins.
        server.http().on("PUT", path, [&](const HttpRequest&) { return c.answer; });
        auto pending = start(api->requestPasswordRecovery(" ACME Corp ", " Alice "));
        if (c.result) {
            EXPECT_EQ(finish(pending), *c.result);
        } else {
            const KazooApiException failure = failureOf(pending);
            EXPECT_EQ(failure.message(),
                      "Password recovery is temporarily unavailable. Please try again.");
            // The status is kept even when the reply was a 2xx whose body was the problem.
            EXPECT_EQ(failure.statusCode(), c.answer.status);
            EXPECT_FALSE(failure.isAuthenticationFailure());
        }
    }
    const HttpRequest request = server.http().requestsTo("PUT", path).first();
    EXPECT_TRUE(request.header("x-auth-token").isEmpty());
    const QJsonObject data = request.json()["data"].toObject();
    // Unlike at sign-in, both names are put in lower case as well as trimmed: " Alice " becomes
    // "alice", and " ACME Corp " becomes "1234 - acme corp" once the alias is applied.
    EXPECT_EQ(data["username"], "alice");
    EXPECT_EQ(data["account_name"], "1234 - acme corp");
    EXPECT_EQ(data["ui_url"], "https://portal.test/");
    EXPECT_EQ(data["ui_metadata"],
              QJsonObject({{"version", "4.3.0"}, {"ui", "monster-ui"}, {"origin", "auth"}}));
    // The expanded account name is registered with the redactor, not only the text the user typed.
    EXPECT_TRUE(redactor.secrets().contains("1234 - acme corp"));
}

TEST_F(KazooResourcesTest, PasswordRecoveryWithoutNetwork) {
    // A second client aimed at a port with no listener, so the connection fails before there is
    // any HTTP status. That gives a message of its own, different from the one for a service that
    // answers badly.
    KazooApi client(vault, settingsFor(closedPort()), log, diagnostics, time, time);
    const KazooApiException failure = failureOf(client.requestPasswordRecovery("acme", "alice"));
    EXPECT_EQ(failure.message(),
              "Unable to reach password recovery. Check your connection and try again.");
    EXPECT_TRUE(failure.isConnectionFailure());
    EXPECT_EQ(failure.statusCode(), std::nullopt);
}

TEST_F(KazooResourcesTest, QueueResources) {
    signedIn();
    // The user is the second recipient, so finding it takes more than a look at the first entry.
    // "usr9" is in neither entry and must give false, not an error.
    server.setListing("/accounts/acc1/qubicle_recipients",
                      {QJsonObject{{"id", "other"}}, QJsonObject{{"id", "usr1"}}}, 1);
    EXPECT_TRUE(run(api->isQueueAgent("acc1", "usr1")));
    EXPECT_FALSE(run(api->isQueueAgent("acc1", "usr9")));

    const QString recipient = "/accounts/acc1/qubicle_recipients/usr1";
    server.setResource(recipient + "/status", {{"availability_state", "ready"}});
    EXPECT_EQ(run(api->getQueueSessionState("acc1", "usr1")),
              QJsonObject({{"availability_state", "ready"}}));
    // The state is handed on as the JSON value it arrived as: an object above, plain text here.
    // Code that uses it has to be ready for both.
    server.http().on("GET", "/v2" + recipient + "/status", [](const HttpRequest&) {
        return HttpResponse::json({{"data", "logged_out"}});
    });
    EXPECT_EQ(run(api->getQueueSessionState("acc1", "usr1")), QJsonValue("logged_out"));

    server.setResource(recipient, {});
    run(api->setQueueSession("acc1", true, "usr1"));
    run(api->setQueueSession("acc1", false, "usr1"));
    run(api->setQueueStatus("acc1", "ready", "usr1"));
    run(api->setQueueStatus("acc1", "away", "usr1"));
    // requestsTo tells the two paths apart, so the four calls above split into two session
    // requests here and two status requests below.
    const auto sessions = server.requestsTo("POST", recipient);
    ASSERT_EQ(sessions.size(), 2);
    // Only a login asks for the earlier state to be restored; a logout sends the action alone.
    EXPECT_EQ(sessions[0].json()["data"],
              QJsonObject({{"action", "login"}, {"restore_state", true}}));
    EXPECT_EQ(sessions[1].json()["data"], QJsonObject({{"action", "logout"}}));
    const auto statuses = server.requestsTo("POST", recipient + "/status");
    ASSERT_EQ(statuses.size(), 2);
    EXPECT_EQ(statuses[0].json()["data"], QJsonObject({{"status", "ready"}}));
    // "away" is sent with a reason, even though it is empty, while "ready" is sent without that
    // key.
    EXPECT_EQ(statuses[1].json()["data"], QJsonObject({{"status", "away"}, {"reason", ""}}));
}

}  // namespace
}  // namespace nembra::testing
