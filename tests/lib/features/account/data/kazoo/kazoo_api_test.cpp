/*
 * Exercises the account service's REST client against a fake server: which requests go out, how
 * answers and failures become results or exceptions, and how a refused token is renewed and the
 * request repeated. The tests share the fixture's server, in-memory session store, fake clock and
 * client, and a token must be in the store before a request can leave. Where timing matters, a
 * test starts a call, waits until the server has received it, changes state or advances the clock,
 * and then collects the outcome with failureOf or finish. Tests about certificates, ports and
 * settings build a client of their own over the same store.
 */
#include "lib/features/account/data/kazoo/kazoo_api.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "kazoo_api_harness.h"
#include "lib/core/config/deployment_settings.h"
#include "lib/features/account/data/kazoo/kazoo_http_client.h"

namespace nembra::testing {
namespace {

using namespace std::chrono_literals;

// The text is checked twice because what() has to be the UTF-8 form of message(), which matters
// for texts with curly apostrophes. A status of nullopt stands for a failure that carries no HTTP
// status. The two flags are separate arguments, so a caller states both even where one seems to
// imply the other.
void expectFailure(const KazooApiException& failure, const QString& message,
                   std::optional<int> status, bool authentication, bool connection) {
    EXPECT_EQ(failure.message(), message);
    EXPECT_STREQ(failure.what(), message.toUtf8().constData());
    EXPECT_EQ(failure.statusCode(), status);
    EXPECT_EQ(failure.isAuthenticationFailure(), authentication);
    EXPECT_EQ(failure.isConnectionFailure(), connection);
}

// These texts are compared whole, so a change of wording in the client has to be made here too.
// This one belongs to calls overtaken by invalidateAuthentication(), while the next one covers an
// absent token, a 403 and a second refusal after a renewal.
const QString kStale = "Your session is no longer active. Please sign in again.";
const QString kExpired = "Your session has expired. Please sign in again.";
const QString kCannotRenew = "Your session cannot be renewed. Please sign in again.";
const QString kInvalid = "Invalid username, password, or account name.";
const QString kUnreachable = "Unable to reach Nembra. Check your connection and try again.";
const QString kUnexpected = "Nembra returned an unexpected response.";
// A refused certificate has its own text but is still expected to count as a connection failure,
// like kUnreachable.
const QString kCertificateRefused =
    "The certificate of the Nembra account server was refused, so Nembra did not connect. Check "
    "your computer’s date and time, or ask your administrator to check the server’s certificate.";
const QString kIncomplete = "Nembra returned an incomplete response.";

using KazooApiCoreTest = KazooApiTest;

TEST_F(KazooApiCoreTest, RequestCarriesTokenAndJsonHeaders) {
    signedIn();
    server.setResource("/token_auth", {});
    run(api->validateSession());
    const auto requests = server.requestsTo("GET", "/token_auth");
    // The size is asserted, not just expected, because the lines below index the list and would
    // read out of range if no request had arrived.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("x-auth-token"), vault.accessToken->toUtf8());
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
}

TEST_F(KazooApiCoreTest, EmptyStoredTokenFailsWithoutContactingTheService) {
    // The store can hold nothing at all, or an engaged optional around an empty string. Both have
    // to count as signed out, so a test for has_value() alone in the client would fail the second
    // round.
    for (const std::optional<QString>& token :
         {std::optional<QString>(), std::optional(QString())}) {
        vault.accessToken = token;
        expectFailure(failureOf(api->validateSession()), kExpired, 401, true, false);
    }
    // With no request on record, the 401 in the failure must have been set by the client itself.
    EXPECT_TRUE(server.http().requests().isEmpty());
}

TEST_F(KazooApiCoreTest, AnswerArrivingAfterInvalidationIsStale) {
    // One answer has a JSON body and the other has none. Both are successes, so the stale failure
    // can come only from the invalidation.
    const HttpResponse answers[] = {HttpResponse::json({{"data", QJsonObject{}}}),
                                    HttpResponse::noContent()};
    for (const HttpResponse& answer : answers) {
        signedIn();
        // Drops the request of the previous round, so that the wait below is for this round's
        // request.
        server.http().clearRequests();
        server.http().on("GET", "/v2/token_auth", [answer](const HttpRequest&) { return answer; });
        server.http().holdResponses(true);
        auto pending = start(api->validateSession());
        ASSERT_TRUE(awaitRequests(1));
        // The invalidation has to fall between the arrival of the request and its answer. Earlier,
        // the request might not be sent at all; after the release, the call might already have
        // succeeded.
        api->invalidateAuthentication();
        server.http().holdResponses(false);
        server.http().releaseHeld();
        expectFailure(failureOf(pending), kStale, 401, true, false);
    }
}

// An object and an answer without content are both accepted. With status 200, a JSON array, plain
// text and an empty body are all refused, so an empty body passes only together with the
// no-content status.
TEST_F(KazooApiCoreTest, AnswerShapes) {
    signedIn();
    run(api->deleteVoicemail("acc1", "box1", "m1"));  // the fake's DELETE answers an object

    server.http().on("DELETE", "/v2/accounts/acc1/vmboxes/box1/messages/m2",
                     [](const HttpRequest&) { return HttpResponse::noContent(); });
    run(api->deleteVoicemail("acc1", "box1", "m2"));

    const HttpResponse unexpected[] = {HttpResponse::bytes(200, "[1,2]", "application/json"),
                                       HttpResponse::bytes(200, "not json", "text/plain"),
                                       HttpResponse::bytes(200, "", "")};
    for (const HttpResponse& answer : unexpected) {
        server.http().on("DELETE", "/v2/accounts/acc1/vmboxes/box1/messages/m3",
                         [answer](const HttpRequest&) { return answer; });
        // The server did answer with 200, yet the failure carries no status: here the shape of the
        // body is at fault, not the status.
        expectFailure(failureOf(api->deleteVoicemail("acc1", "box1", "m3")), kUnexpected,
                      std::nullopt, false, false);
    }
}

// A 403 ends the session, while other statuses put their number in the text, as 404 does in
// "(404)". In each case the failure keeps the status the server sent.
TEST_F(KazooApiCoreTest, FailingStatusesAreMapped) {
    struct Case {
        int status;
        QString message;
        bool authentication;
    };
    const Case cases[] = {
        {403, kExpired, true},
        {404, "Nembra returned an unexpected response (404).", false},
        {503, "Nembra returned an unexpected response (503).", false},
    };
    signedIn();
    for (const Case& c : cases) {
        server.failNext("GET", "/token_auth", c.status);
        expectFailure(failureOf(api->validateSession()), c.message, c.status, c.authentication,
                      false);
    }
    // The count covers all three rounds, so it also shows that 404 and 503 start no renewal. Only
    // a 401 does that, as the next test shows.
    EXPECT_EQ(server.requestsTo("PUT", "/user_auth").size(), 0) << "a 403 is never renewed";
}

// Three calls are refused together and share one renewal. The expected traffic is 3 refused GETs,
// 1 PUT for the new token and 3 repeated GETs, which makes 6 GETs in all.
TEST_F(KazooApiCoreTest, ConcurrentRefusalsShareOneRenewalAndRetryOnce) {
    signedIn();
    server.setResource("/token_auth", {});
    server.revokeTokens();
    // Copied now because the renewal overwrites the stored token, and the comparison below needs
    // the old one.
    const QString refused = *vault.accessToken;

    // Holding the answers makes all three requests leave with the old token before any of them is
    // refused. Otherwise the first could finish its renewal early and the others would simply
    // start with the new token.
    server.http().holdResponses(true);
    std::vector<std::shared_ptr<Pending<void>>> pending;
    for (int i = 0; i < 3; ++i) {
        pending.push_back(start(api->validateSession()));
    }
    ASSERT_TRUE(awaitRequests(3));
    server.http().holdResponses(false);
    server.http().releaseHeld();
    for (const auto& each : pending) {
        EXPECT_NO_THROW(finish(each));
    }

    EXPECT_EQ(server.requestsTo("PUT", "/user_auth").size(), 1);
    EXPECT_EQ(vault.accessToken, server.latestToken());
    EXPECT_NE(vault.accessToken, refused);
    const auto requests = server.requestsTo("GET", "/token_auth");
    ASSERT_EQ(requests.size(), 6);
    // Indexes 0 to 2 are the refused requests and 3 to 5 the repeats, which must carry the renewed
    // token.
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(requests[i].header("x-auth-token"), server.latestToken().toUtf8());
    }
    EXPECT_EQ(recordedRenewals(), QStringList({"started", "succeeded"}));
    // The renewal goes out without the refused token and identifies the user by the stored hash.
    const auto renewal = server.requestsTo("PUT", "/user_auth").first();
    EXPECT_TRUE(renewal.header("x-auth-token").isEmpty());
    EXPECT_EQ(renewal.json()["data"]["credentials"].toString(), *vault.authHash);
}

// Here the renewal succeeds but the repeated request is refused as well. Two calls give 2 GETs, 1
// shared PUT and 2 repeats, so 4 GETs. A second refusal has to end the call, or the client would
// go on renewing for as long as the server answers 401.
TEST_F(KazooApiCoreTest, RetryRefusedAgainExpiresWithoutSecondRenewal) {
    signedIn();
    server.revokeTokens();
    // This handler ignores the token, so even the renewed one is refused.
    server.http().on("GET", "/v2/token_auth", [](const HttpRequest&) {
        return HttpResponse::json(401, {{"error", "401"}});
    });
    server.http().holdResponses(true);
    auto first = start(api->validateSession());
    auto second = start(api->validateSession());
    ASSERT_TRUE(awaitRequests(2));
    server.http().holdResponses(false);
    server.http().releaseHeld();
    expectFailure(failureOf(first), kExpired, 401, true, false);
    expectFailure(failureOf(second), kExpired, 401, true, false);
    EXPECT_EQ(server.requestsTo("PUT", "/user_auth").size(), 1);
    EXPECT_EQ(server.requestsTo("GET", "/token_auth").size(), 4);
}

// Each case spoils one thing the renewal depends on: the server's answer, the stored hash, the
// stored account name, or the match between hash and server. The first three end as "cannot be
// renewed" and the last as invalid credentials; all of them carry 401 and count as authentication
// failures.
TEST_F(KazooApiCoreTest, RenewalFailures) {
    struct Case {
        const char* name;
        std::function<void(KazooApiCoreTest&)> arrange;
        QString message;
        std::optional<int> status;
    };
    const Case cases[] = {
        {"answer without a token",
         [](KazooApiCoreTest& t) {
             t.server.http().on("PUT", "/v2/user_auth", [](const HttpRequest&) {
                 return HttpResponse::json({{"data", QJsonObject{}}});
             });
         },
         kCannotRenew, 401},
        {"no stored hash", [](KazooApiCoreTest& t) { t.vault.authHash.reset(); }, kCannotRenew,
         401},
        {"no stored account name", [](KazooApiCoreTest& t) { t.vault.accountName = ""; },
         kCannotRenew, 401},
        {"stored credentials refused", [](KazooApiCoreTest& t) { t.vault.authHash = "0123"; },
         kInvalid, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the handler that the first case installs, so that later rounds get the fake's
        // own sign-in answer again. The last case needs that, because it relies on the hash being
        // checked.
        server.http().on("PUT", "/v2/user_auth", nullptr);
        // The record grows over all rounds. In the second round, for example, two entries are
        // already there, and mid(2) leaves just the new pair.
        const QStringList before = recordedRenewals();
        signedIn();
        server.revokeTokens();
        server.setResource("/token_auth", {});
        // Runs after signedIn(), which fills the store and would otherwise put back the values a
        // case has removed or changed.
        c.arrange(*this);
        expectFailure(failureOf(api->validateSession()), c.message, c.status, true, false);
        EXPECT_EQ(recordedRenewals().mid(before.size()), QStringList({"started", "failed"}));
    }
}

TEST_F(KazooApiCoreTest, QueueTokenFunctions) {
    // Nobody has signed in yet, so this is a plain request to sign in, without a status, and not
    // the "expired" text that validateSession() gives for an empty token.
    expectFailure(failureOf(api->readQueueToken()), "Please sign in again.", std::nullopt, true,
                  false);
    signedIn();
    EXPECT_EQ(run(api->readQueueToken()), *vault.accessToken);

    // A token that is no longer the stored one was renewed already.
    run(api->renewQueueToken("an older token"));
    EXPECT_TRUE(server.requestsTo("PUT", "/user_auth").isEmpty());

    // A copy is needed because the renewal replaces the stored token that this value came from.
    const QString refused = *vault.accessToken;
    run(api->renewQueueToken(refused));
    EXPECT_EQ(server.requestsTo("PUT", "/user_auth").size(), 1);
    EXPECT_EQ(run(api->readQueueToken()), server.latestToken());

    // From here on, store reads block until the gate is resolved. Both calls are therefore still
    // reading when the session is invalidated, and both have to notice this once the read returns.
    // The token passed to renewQueueToken is the stored one, so the shortcut for older tokens does
    // not apply.
    vault.readGate.emplace();
    auto reading = start(api->readQueueToken());
    auto renewing = start(api->renewQueueToken(*vault.accessToken));
    api->invalidateAuthentication();
    vault.readGate->resolve({});
    expectFailure(failureOf(reading), kStale, 401, true, false);
    expectFailure(failureOf(renewing), kStale, 401, true, false);
    // Still the one renewal from above: the overtaken call must not send another.
    EXPECT_EQ(server.requestsTo("PUT", "/user_auth").size(), 1);
}

TEST_F(KazooApiCoreTest, ListingsAreReadPageByPage) {
    signedIn();
    QJsonArray users;
    for (int i = 1; i <= 5; ++i) {
        users.append(QJsonObject{{"id", QString("u%1").arg(i)}, {"first_name", "User"}});
    }
    // Pages of two turn five users into 2 + 2 + 1, hence three requests. The first has no
    // start_key, and each later one repeats the key that came with the page before.
    server.setListing("/accounts/acc1/users", users, 2);
    const QList<Contact> contacts = run(api->getContacts("acc1"));
    ASSERT_EQ(contacts.size(), 5);
    EXPECT_EQ(contacts.last().id(), "u5");
    const auto requests = server.requestsTo("GET", "/accounts/acc1/users");
    ASSERT_EQ(requests.size(), 3);
    EXPECT_FALSE(requests[0].query.hasQueryItem("start_key"));
    EXPECT_EQ(requests[1].query.queryItemValue("start_key"), "page-2");
    EXPECT_EQ(requests[2].query.queryItemValue("start_key"), "page-3");
}

// Covers what ends a listing and what counts as a repeated key. In the "k", "k" case the second
// page names the key it was itself fetched with, so the listing fails after 2 requests. The number
// 7 and the text "7" are different keys, so that listing goes on to a third page and succeeds.
TEST_F(KazooApiCoreTest, PageKeys) {
    struct Case {
        const char* name;
        QList<QJsonValue> nextKeys;  // per page; undefined ends the listing
        int expectedRequests;
        std::optional<QString> failure;
    };
    const QString repeated = "Nembra returned a repeated page. Please try refreshing again.";
    const Case cases[] = {
        {"empty text ends", {QJsonValue("")}, 1, std::nullopt},
        {"null ends", {QJsonValue(QJsonValue::Null)}, 1, std::nullopt},
        {"repeated key", {QJsonValue("k"), QJsonValue("k")}, 2, repeated},
        {"number and text differ",
         {QJsonValue(7), QJsonValue("7"), QJsonValue(QJsonValue::Undefined)},
         3,
         std::nullopt},
    };
    signedIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.http().clearRequests();
        // Counts the pages served. The user id is taken before the increment, so the pages hold
        // users "0", "1" and so on.
        int page = 0;
        server.http().on("GET", "/v2/accounts/acc1/users", [&](const HttpRequest&) {
            QJsonObject body{
                {"data",
                 QJsonObject{{"data", QJsonArray{QJsonObject{{"id", QString::number(page)}}}}}}};
            // Past the end of the list the default is undefined, so a client that wrongly asks for
            // another page gets a final one and shows up in the request count instead of looping.
            const QJsonValue next = c.nextKeys.value(page++, QJsonValue(QJsonValue::Undefined));
            if (!next.isUndefined()) {
                body.insert("next_start_key", next);
            }
            return HttpResponse::json(body);
        });
        auto pending = start(api->getContacts("acc1"));
        if (c.failure) {
            EXPECT_EQ(failureOf(pending).message(), *c.failure);
        } else {
            // Each page holds exactly one user, so the number of contacts equals the number of
            // requests.
            EXPECT_EQ(finish(pending).size(), c.expectedRequests);
        }
        EXPECT_EQ(server.http().requests().size(), c.expectedRequests);
    }
}

TEST_F(KazooApiCoreTest, EndlessListingStopsAtThePageLimit) {
    signedIn();
    // Every page names a new key ("1", "2", ...), so the check for repeated keys cannot end the
    // listing and only the page limit can. The pages are empty, which must not end it either.
    int page = 0;
    server.http().on("GET", "/v2/accounts/acc1/users", [&](const HttpRequest&) {
        return HttpResponse::json(
            {{"data", QJsonArray{}}, {"next_start_key", QString::number(++page)}});
    });
    EXPECT_EQ(failureOf(api->getContacts("acc1")).message(),
              "Nembra returned too many pages. Please try refreshing again.");
    // Equality shows that the client stops before asking for one page more than the limit.
    EXPECT_EQ(page, KazooApi::kPageLimit);
}

TEST_F(KazooApiCoreTest, VoicemailAudio) {
    signedIn();
    const QString path = "/v2/accounts/acc1/vmboxes/box1/messages/m1/raw";
    server.http().on("GET", path, [](const HttpRequest&) {
        // The length 11 is given explicitly (4 + 1 + 1 + 5 bytes), because the zero byte after
        // "RIFF" would otherwise end the array and the test would not notice audio cut at a null.
        return HttpResponse::bytes(200, QByteArray("RIFF\0\1audio", 11), "audio/wav");
    });
    const VoicemailAudio audio = run(api->getVoicemailAudio("acc1", "box1", "m1"));
    EXPECT_EQ(audio.bytes(), QByteArray("RIFF\0\1audio", 11));
    EXPECT_EQ(audio.mimeType(), "audio/wav");
    const auto request = server.http().requestsTo("GET", path).first();
    EXPECT_EQ(request.header("accept"), "audio/*, application/octet-stream");
    EXPECT_EQ(request.header("x-auth-token"), vault.accessToken->toUtf8());

    server.http().on("GET", path,
                     [](const HttpRequest&) { return HttpResponse::bytes(200, {}, "audio/wav"); });
    // Unlike an empty JSON answer, an empty recording has a message of its own. It carries no
    // status either.
    expectFailure(failureOf(api->getVoicemailAudio("acc1", "box1", "m1")),
                  "This voicemail has no audio data.", std::nullopt, false, false);

    // A refused token is renewed once for audio too.
    int served = 0;
    // The first request is refused and the second served. The served answer has an empty content
    // type, which must come out as no MIME type rather than an empty string.
    server.http().on("GET", path, [&](const HttpRequest&) {
        return ++served == 1 ? HttpResponse::json(401, {}) : HttpResponse::bytes(200, "abc", "");
    });
    const VoicemailAudio renewed = run(api->getVoicemailAudio("acc1", "box1", "m1"));
    EXPECT_EQ(renewed.bytes(), "abc");
    EXPECT_EQ(renewed.mimeType(), std::nullopt);
    EXPECT_EQ(server.requestsTo("PUT", "/user_auth").size(), 1);
}

TEST_F(KazooApiCoreTest, QueueRequestIsBoundedAndCancelled) {
    signedIn();
    server.http().on("GET", "/v2/accounts/acc1/qubicle_recipients/usr1/status",
                     [](const HttpRequest&) { return HttpResponse::hanging(); });
    auto pending = start(api->getQueueSessionState("acc1", "usr1"));
    // The clock may move only once the request has arrived. Before that, the limit on connecting
    // could run out instead and give a different message.
    ASSERT_TRUE(awaitRequests(1));
    // Stops 1 ms short of 15 s and lets due events run, so the call is seen to be still pending
    // just below the limit. The next millisecond has to end it.
    time.advance(14'999ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(pending->done);
    time.advance(1ms);
    expectFailure(failureOf(pending), "Queue request timed out. Please try again.", std::nullopt,
                  false, true);
}

TEST_F(KazooApiCoreTest, OtherRequestsWaitForTheReceiveTimeout) {
    signedIn();
    server.http().on("GET", "/v2/token_auth",
                     [](const HttpRequest&) { return HttpResponse::hanging(); });
    auto pending = start(api->validateSession());
    ASSERT_TRUE(awaitRequests(1));
    time.advance(20s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(pending->done) << "only queue requests are bounded at 15 s";
    // Together with the 20 s above this makes 25 s without an answer, by which time the receive
    // time-out must have ended the call.
    time.advance(5s);
    expectFailure(failureOf(pending), kUnreachable, std::nullopt, false, true);
}

TEST_F(KazooApiCoreTest, AnAnswerTrickledByteByByteEndsAtTheOverallDeadline) {
    signedIn();
    server.http().on("GET", "/v2/token_auth", [](const HttpRequest&) {
        HttpResponse response = HttpResponse::json({{"data", QJsonObject{}}});
        // The padding is white space, so the JSON stays valid and only the time it takes can fail
        // the call. At 20 ms a byte, 4096 bytes take about 82 s of real time, far longer than the
        // test runs.
        response.body += QByteArray(4096, ' ');
        response.trickleMs = 20;
        return response;
    });
    auto pending = start(api->validateSession());
    ASSERT_TRUE(awaitRequests(1));
    // Every byte comes well within the receive time-out, and the whole answer never does.
    for (int step = 0; step < 13 && !pending->done; ++step) {
        // The condition is never true, so this just runs the event loop for 60 ms, in which a few
        // bytes arrive. The fake clock then jumps 5 s, so 13 steps cover up to 65 s.
        processEventsUntil([] { return false; }, 60);
        time.advance(5s);
    }
    ASSERT_TRUE(processEventsUntil([&] { return pending->done; }, 2'000));
    expectFailure(failureOf(pending), kUnreachable, std::nullopt, false, true);
}

TEST_F(KazooApiCoreTest, AnAnswerAboveTheBodyLimitIsGivenUpAsItArrives) {
    signedIn();
    const QString path = "/v2/accounts/acc1/vmboxes/box1/messages/m1/raw";
    struct Case {
        const char* what;
        QString path;
        qint64 size;
        bool chunked;
    };
    // Each size is one byte above its limit. The chunked answers announce no total length, so the
    // client can notice the excess only by counting what arrives.
    const Case cases[] = {
        {"a JSON answer that says its length", "/v2/token_auth", kJsonBodyLimit + 1, false},
        {"a JSON answer in chunks", "/v2/token_auth", kJsonBodyLimit + 1, true},
        {"a recording", path, kAudioBodyLimit + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.http().on("GET", c.path, [&c](const HttpRequest&) {
            // Valid JSON padded with white space: only its size is wrong.
            HttpResponse response = HttpResponse::json({{"data", QJsonObject{}}});
            // Pads to exactly c.size bytes in total by subtracting what the JSON text already
            // takes.
            response.body += QByteArray(c.size - response.body.size(), ' ');
            response.chunked = c.chunked;
            return response;
        });
        const KazooApiException failure =
            c.path == path ? failureOf(api->getVoicemailAudio("acc1", "box1", "m1"))
                           : failureOf(api->validateSession());
        EXPECT_EQ(failure.message(), kUnexpected);
    }
    // Within the limits the same answers are taken.
    server.http().on("GET", path, [](const HttpRequest&) {
        // A recording of 4 MiB in chunks still has to come through whole, which guards against a
        // limit set too low for audio.
        HttpResponse response = HttpResponse::bytes(200, QByteArray(4 * 1024 * 1024, 'a'), "");
        response.chunked = true;
        return response;
    });
    EXPECT_EQ(run(api->getVoicemailAudio("acc1", "box1", "m1")).bytes().size(), 4 * 1024 * 1024);
}

TEST_F(KazooApiCoreTest, SilentServerHitsTheConnectTimeout) {
    QTcpServer silent;  // accepts but never speaks TLS
    // Port 0 lets the system pick a free port, which the client is then given.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    KazooApi client(vault, settingsFor(silent.serverPort()), log, diagnostics, time, time);
    signedIn();
    auto pending = start(client.validateSession());
    // Waits until the TCP connection has reached the listener, so that the attempt is under way
    // before the clock jumps.
    ASSERT_TRUE(processEventsUntil([&] { return silent.hasPendingConnections(); }));
    time.advance(15s);
    expectFailure(failureOf(pending), kUnreachable, std::nullopt, false, true);
}

TEST_F(KazooApiCoreTest, NoListeningServerIsUnreachable) {
    // Nothing listens on this port, so the attempt is refused and the clock does not have to move.
    KazooApi client(vault, settingsFor(closedPort()), log, diagnostics, time, time);
    signedIn();
    expectFailure(failureOf(client.validateSession()), kUnreachable, std::nullopt, false, true);
}

TEST_F(KazooApiCoreTest, CertificatesAreChecked) {
    struct Case {
        const char* name;
        QString certificate;
        bool trustTestAuthority;
    };
    // The first case has the right certificate but a client without the test authority; the second
    // trusts the authority but gets a certificate for another host. Each therefore fails for one
    // reason alone.
    const Case cases[] = {
        {"authority not trusted", "server", false},
        {"certificate for another host", "wrong-host", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKazooServer other(certificates->serverConfiguration(c.certificate));
        ASSERT_TRUE(other.listen());
        other.setResource("/token_auth", {});
        KazooApiSettings settings = settingsFor(other.port());
        if (!c.trustTestAuthority) {
            settings.extraAuthorities.clear();
        }
        KazooApi client(vault, settings, log, diagnostics, time, time);
        // The token comes from the server this client talks to, so a wrongly accepted connection
        // could not fail later over an unknown token.
        vault.accessToken = other.issueToken();
        expectFailure(failureOf(client.validateSession()), kCertificateRefused, std::nullopt, false,
                      true);
        // The handshake has to fail before any HTTP is sent, so the token does not reach a server
        // whose certificate was refused.
        EXPECT_TRUE(other.http().requests().isEmpty());
    }
}

TEST_F(KazooApiCoreTest, DeploymentSettingsPointTheClientAtTheService) {
    DeploymentSettings deployment;
    deployment.kazooApiHost = "127.0.0.1";
    deployment.kazooApiPort = server.port();
    deployment.extraCaBundlePath = certificates->authorityBundlePath();
    KazooApi client(vault, KazooApiSettings::fromDeployment(deployment), log, diagnostics, time,
                    time);
    signedIn();
    server.setResource("/token_auth", {});
    // Success needs the host, the port and the authority bundle to have come through
    // fromDeployment(): without the authority, the connection would end as in the certificate test
    // above.
    EXPECT_NO_THROW(run(client.validateSession()));
}

// An id must fill exactly one path segment. Reserved characters are percent-encoded, so "/"
// becomes %2F, "?" becomes %3F and "#" becomes %23. Dots need no encoding, so an id of "." or ".."
// would be taken as a path step, and an empty id would leave an empty segment; these are refused
// before sending.
TEST_F(KazooApiCoreTest, IdsStayWithinTheirPathSegment) {
    struct Case {
        QString id;
        std::optional<QString> wirePath;  // none: refused before sending
    };
    const Case cases[] = {
        {"a/../b?x#y", "/v2/accounts/a%2F..%2Fb%3Fx%23y/devices/d1"},
        {"with space", "/v2/accounts/with%20space/devices/d1"},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
    };
    signedIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        server.http().clearRequests();
        // For ids that are sent, only the path on the wire is judged, not how the call failed.
        const KazooApiException failure = failureOf(api->getDeviceSecret(c.id, "d1"));
        if (c.wirePath) {
            ASSERT_EQ(server.http().requests().size(), 1);
            EXPECT_EQ(server.http().requests()[0].path, *c.wirePath);
        } else {
            EXPECT_EQ(failure.message(), kUnexpected);
            EXPECT_TRUE(server.http().requests().isEmpty());
        }
    }
}

TEST_F(KazooApiCoreTest, LoggedFailuresCarryNoSecrets) {
    signedIn();
    server.revokeTokens();
    server.http().on("GET", "/v2/token_auth", [](const HttpRequest&) {
        return HttpResponse::json(401, {{"auth_token", "leaked-token-body"}});
    });
    failureOf(api->validateSession());
    const QString text = logText();
    // Makes sure that the failure was logged at all; with an empty log the checks below would pass
    // without proving anything.
    EXPECT_TRUE(text.contains("kazoo_api._request"));
    // The store is read after the call, so the token checked here is the one the renewal stored.
    for (const QString& secret : {QString("leaked-token-body"), *vault.accessToken, *vault.authHash,
                                  QString("X-Auth-Token")}) {
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
    }
}

}  // namespace
}  // namespace nembra::testing
