#include "lib/features/cloud/data/firebase_user_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTcpServer>
#include <QUrlQuery>
#include <memory>
#include <ostream>

#include "lib/core/config/deployment_settings.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "support/certificate_suite.h"
#include "support/fake_identity_server.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"
#include "support/test_certificates.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::ensureCoreApplication;
using testing::FakeIdentityServer;
using testing::HttpRequest;
using testing::processEventsUntil;
using testing::runTask;
using testing::TestCertificates;

const QString kApiKey = QStringLiteral("AIzaTestKey-0123456789abcdefghijklmnopq");

UserSession sessionFor(const QString& accountId, const QString& userId,
                       std::optional<QString> realm = std::nullopt) {
    return UserSession({.userId = userId,
                        .accountId = accountId,
                        .accountName = "acme",
                        .username = "alice",
                        .firstName = "Alice",
                        .lastName = "Smith",
                        .realm = std::move(realm)});
}

// The text of the CloudContactsException a task ends with.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const CloudContactsException& failure) {
        return failure.message();
    } catch (const std::exception& other) {
        return QStringLiteral("unexpected failure: ") + QString::fromUtf8(other.what());
    }
    return QStringLiteral("no failure");
}

class FirebaseUserClientTest : public testing::CertificateSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(certificates->ok()) << certificates->error().toStdString();
        ASSERT_TRUE(server.listen());
        server.documents.insert("companies/acc1", QJsonObject{{"name", "doc"}});
        server.acceptedKazooTokens.insert("kazoo-2");
        client = makeClient(certificates->authority());
        client->setSession(sessionFor("acc1", "usr1", "acme.example"));
    }

    std::unique_ptr<FirebaseUserClient> makeClient(QList<QSslCertificate> authorities) {
        FirebaseEndpoints endpoints{.identityService = server.baseUrl(),
                                    .tokenService = server.baseUrl(),
                                    .bootstrapFunction = server.bootstrapUrl(),
                                    .documentDatabase = server.baseUrl(),
                                    .extraAuthorities = std::move(authorities)};
        return std::make_unique<FirebaseUserClient>(
            FirebaseContactsConfig::builtIn(kApiKey), endpoints,
            // A copy: QCoro moves from an lvalue given to co_return.
            [this]() -> QCoro::Task<QString> { co_return QString(kazooToken); },
            [this](QString refused) -> QCoro::Task<> {
                renewed << refused;
                kazooToken = renewedKazooToken;
                co_return;
            },
            log, time, time);
    }

    QCoro::Task<std::optional<QJsonValue>> readDocument(const QString& path = "companies/acc1") {
        return client->firestoreRequest(client->current(), path);
    }

    QString logText() {
        QStringList lines;
        for (const AppLogEntry& entry : log.entries()) {
            lines << entry.text();
        }
        return lines.join('\n');
    }

    QList<HttpRequest> documentRequests() {
        QList<HttpRequest> found;
        for (const HttpRequest& request : server.http().requests()) {
            if (request.path.startsWith("/v1/projects/")) {
                found << request;
            }
        }
        return found;
    }

    nembra::testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    FakeIdentityServer server{certificates->serverConfiguration(), kApiKey, "nembra-phone"};
    QString kazooToken = QStringLiteral("kazoo-1");
    QString renewedKazooToken = QStringLiteral("kazoo-2");
    QStringList renewed;
    std::unique_ptr<FirebaseUserClient> client;
};

TEST_F(FirebaseUserClientTest, ConcurrentRequestsShareOneSignInAndCheckedIdentity) {
    auto first = readDocument();
    auto second = readDocument();
    EXPECT_EQ(runTask(std::move(first)), QJsonValue(QJsonObject{{"name", "doc"}}));
    EXPECT_EQ(runTask(std::move(second)), QJsonValue(QJsonObject{{"name", "doc"}}));

    EXPECT_EQ(server.count(FakeIdentityServer::kBootstrapPath), 1);
    EXPECT_EQ(server.count(FakeIdentityServer::kSignInPath), 1);
    EXPECT_EQ(server.count(FakeIdentityServer::kLookupPath), 1);
    const QList<HttpRequest> reads = documentRequests();
    ASSERT_EQ(reads.size(), 2);
    const QByteArray bearer = "Bearer " + server.issuedIdentityTokens().last().toUtf8();
    EXPECT_EQ(reads[0].header("Authorization"), bearer);
    EXPECT_EQ(reads[1].header("Authorization"), bearer);
    EXPECT_FALSE(reads[0].query.hasQueryItem("key"));

    const QJsonObject data = server.http()
                                 .requestsTo("POST", FakeIdentityServer::kBootstrapPath)[0]
                                 .json()
                                 .toObject()
                                 .value("data")
                                 .toObject();
    EXPECT_EQ(data, (QJsonObject{{"kazooAuthToken", "kazoo-1"},
                                 {"accountId", "acc1"},
                                 {"userId", "usr1"},
                                 {"username", "alice"},
                                 {"accountName", "acme"},
                                 {"firstName", "Alice"},
                                 {"lastName", "Smith"},
                                 {"realm", "acme.example"}}));
    EXPECT_EQ(client->current()->uid(), "kazoo:acc1:usr1");
    EXPECT_EQ(client->current()->user(), "companies/acc1/users/usr1");
}

TEST_F(FirebaseUserClientTest, IdentityTokenIsReusedUntilAMinuteBeforeItsLifetimeEnds) {
    const struct {
        QString lifetime;
        int lastReuseSecond;
    } cases[] = {{"3600", 3539}, {"abc", 3539}, {"120", 59}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lifetime.toStdString());
        server.lifetime = c.lifetime;
        client->setSession(std::nullopt);
        client->setSession(sessionFor("acc1", "usr1"));
        runTask(readDocument());
        const int signIns = server.count(FakeIdentityServer::kSignInPath);
        const int refreshes = server.count(FakeIdentityServer::kTokenPath);

        time.advance(std::chrono::seconds(c.lastReuseSecond));
        runTask(readDocument());
        EXPECT_EQ(server.count(FakeIdentityServer::kTokenPath), refreshes);

        time.advance(2s);
        runTask(readDocument());
        EXPECT_EQ(server.count(FakeIdentityServer::kTokenPath), refreshes + 1);
        EXPECT_EQ(server.count(FakeIdentityServer::kSignInPath), signIns);
        EXPECT_EQ(client->current()->idToken(), server.issuedIdentityTokens().last());
    }
    const HttpRequest grant = server.http().requestsTo("POST", FakeIdentityServer::kTokenPath)[0];
    EXPECT_EQ(grant.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(grant.body)).queryItemValue("grant_type"),
              "refresh_token");
    EXPECT_EQ(grant.query.queryItemValue("key"), kApiKey);
}

TEST_F(FirebaseUserClientTest, RefusedRefreshTokenStartsOverButAServerFailureKeepsIt) {
    runTask(readDocument());
    const FirebaseUserScopePtr scope = client->current();
    const std::optional<QString> firstRefresh = scope->refreshToken();

    server.tokenStatus = 500;
    time.advance(3600s);
    EXPECT_EQ(failureOf(readDocument()), CloudContactsException::kCloudUnreachable);
    EXPECT_EQ(scope->refreshToken(), firstRefresh);
    EXPECT_EQ(server.count(FakeIdentityServer::kBootstrapPath), 1);

    server.tokenStatus = 400;
    EXPECT_EQ(runTask(readDocument()), QJsonValue(QJsonObject{{"name", "doc"}}));
    EXPECT_EQ(server.count(FakeIdentityServer::kTokenPath), 2);
    EXPECT_EQ(server.count(FakeIdentityServer::kBootstrapPath), 2);
    EXPECT_NE(scope->refreshToken(), firstRefresh);
}

TEST_F(FirebaseUserClientTest, RefusedAccessTokenIsRenewedOnceForTheBootstrap) {
    kazooToken = "stale";
    EXPECT_EQ(runTask(readDocument()), QJsonValue(QJsonObject{{"name", "doc"}}));
    EXPECT_EQ(renewed, QStringList{"stale"});
    EXPECT_EQ(server.count(FakeIdentityServer::kBootstrapPath), 2);

    client->setSession(sessionFor("acc1", "usr2"));
    kazooToken = "stale";
    renewedKazooToken = "still-stale";
    EXPECT_EQ(failureOf(readDocument()), CloudContactsException::kCloudUnreachable);
    EXPECT_EQ(renewed, (QStringList{"stale", "stale"}));
    EXPECT_EQ(server.count(FakeIdentityServer::kBootstrapPath), 4);
}

TEST_F(FirebaseUserClientTest, AnIdentityForSomeoneElseIsRefusedAndNothingCached) {
    const struct {
        const char* name;
        std::function<void(FakeIdentityServer&)> breakIt;
    } cases[] = {
        {"bootstrap for another user",
         [](FakeIdentityServer& s) {
             s.bootstrapResult =
                 QJsonObject{{"accountId", "acc1"}, {"userId", "other"}, {"customToken", "custom"}};
         }},
        {"bootstrap without custom token",
         [](FakeIdentityServer& s) {
             s.bootstrapResult = QJsonObject{{"accountId", "acc1"}, {"userId", "usr1"}};
         }},
        {"sign-in without refresh token",
         [](FakeIdentityServer& s) {
             s.signInAnswer = QJsonObject{{"idToken", "id"}};
         }},
        {"lookup with two users",
         [](FakeIdentityServer& s) {
             s.lookupUsers =
                 QJsonArray{QJsonObject{{"localId", s.uid()}}, QJsonObject{{"localId", s.uid()}}};
         }},
        {"lookup of another user",
         [](FakeIdentityServer& s) {
             s.lookupUsers = QJsonArray{QJsonObject{{"localId", "kazoo:acc1:other"}}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIdentityServer broken(certificates->serverConfiguration(), kApiKey, "nembra-phone");
        ASSERT_TRUE(broken.listen());
        c.breakIt(broken);
        FirebaseUserClient lonely(
            FirebaseContactsConfig::builtIn(kApiKey),
            {.identityService = broken.baseUrl(),
             .tokenService = broken.baseUrl(),
             .bootstrapFunction = broken.bootstrapUrl(),
             .documentDatabase = broken.baseUrl(),
             .extraAuthorities = certificates->authority()},
            []() -> QCoro::Task<QString> { co_return QStringLiteral("kazoo-1"); },
            [](QString) -> QCoro::Task<> { co_return; }, log, time, time);
        lonely.setSession(sessionFor("acc1", "usr1"));

        EXPECT_EQ(failureOf(lonely.firestoreRequest(lonely.current(), "companies/acc1")),
                  CloudContactsException::kAuthenticationFailed);
        EXPECT_EQ(lonely.current()->idToken(), std::nullopt);
        EXPECT_EQ(failureOf(lonely.firestoreRequest(lonely.current(), "companies/acc1")),
                  CloudContactsException::kAuthenticationFailed);
        EXPECT_EQ(broken.count(FakeIdentityServer::kBootstrapPath), 2);
    }

    server.refreshUserId = "kazoo:acc1:other";
    runTask(readDocument());
    time.advance(3600s);
    EXPECT_EQ(failureOf(readDocument()), CloudContactsException::kAuthenticationFailed);
}

TEST_F(FirebaseUserClientTest, ChangingTheUserCancelsTheOldScope) {
    runTask(readDocument());
    const FirebaseUserScopePtr scope = client->current();
    client->setSession(sessionFor("acc1", "usr1", "changed record"));
    EXPECT_EQ(client->current(), scope);

    server.http().holdResponses(true);
    auto pending = readDocument();
    ASSERT_TRUE(processEventsUntil([&] { return server.http().heldCount() > 0; }));
    client->setSession(sessionFor("acc1", "usr2"));
    EXPECT_TRUE(scope->isCancelled());
    EXPECT_EQ(failureOf(std::move(pending)), CloudContactsException::kAccountChanged);
    server.http().holdResponses(false);
    server.http().releaseHeld();
    EXPECT_EQ(failureOf(client->firestoreRequest(scope, "companies/acc1")),
              CloudContactsException::kAccountChanged);

    client->dispose();
    try {
        client->current();
        ADD_FAILURE() << "current() after dispose";
    } catch (const CloudContactsException& failure) {
        EXPECT_EQ(failure.message(), CloudContactsException::kSignInRequired);
    }
}

TEST_F(FirebaseUserClientTest, A401IsRetriedOnceWithOneSharedRenewal) {
    runTask(readDocument());
    server.revokeIdentityTokens();
    auto first = readDocument();
    auto second = readDocument();
    EXPECT_EQ(runTask(std::move(first)), QJsonValue(QJsonObject{{"name", "doc"}}));
    EXPECT_EQ(runTask(std::move(second)), QJsonValue(QJsonObject{{"name", "doc"}}));
    EXPECT_EQ(server.count(FakeIdentityServer::kTokenPath), 1);
    const QList<HttpRequest> reads = documentRequests();
    ASSERT_EQ(reads.size(), 5);
    EXPECT_EQ(reads[4].header("Authorization"),
              "Bearer " + server.issuedIdentityTokens().last().toUtf8());

    // A 401 that arrives after another caller has already renewed the token retries with the
    // new token and renews nothing. (The clock stands still meanwhile: the held request's own
    // receive limit runs on it.)
    server.revokeIdentityTokens();
    server.http().holdResponses(true);
    auto late = readDocument();
    ASSERT_TRUE(processEventsUntil([&] { return server.http().heldCount() == 1; }));
    server.http().holdResponses(false);
    runTask(readDocument());
    EXPECT_EQ(server.count(FakeIdentityServer::kTokenPath), 2);
    server.http().releaseHeld();
    EXPECT_EQ(runTask(std::move(late)), QJsonValue(QJsonObject{{"name", "doc"}}));
    EXPECT_EQ(server.count(FakeIdentityServer::kTokenPath), 2);
}

TEST_F(FirebaseUserClientTest, FailingStatusesGiveTheirTexts) {
    const struct {
        int status;
        QString text;
    } cases[] = {
        {403, CloudContactsException::kAccessDenied},
        {400, CloudContactsException::kDirectoryNotReady},
        {500, CloudContactsException::kConnectionFailed},
        {302, CloudContactsException::kConnectionFailed},
        {404, CloudContactsException::kConnectionFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.documentStatus.insert("companies/broken", c.status);
        EXPECT_EQ(failureOf(readDocument("companies/broken")), c.text);
    }
    EXPECT_EQ(runTask(client->firestoreRequest(client->current(), "companies/missing",
                                               {.allowNotFound = true})),
              std::nullopt);

    // A second 401 on the retried request ends it.
    server.documentStatus.insert("companies/acc1", 401);
    EXPECT_EQ(failureOf(readDocument()), CloudContactsException::kConnectionFailed);
}

TEST_F(FirebaseUserClientTest, DocumentAddressesAttachToTheDocumentsRoot) {
    EXPECT_EQ(client->firestoreAddress(":runQuery").path(),
              "/v1/projects/nembra-phone/databases/(default)/documents:runQuery");
    EXPECT_EQ(client->firestoreAddress("companies/acc1").path(),
              "/v1/projects/nembra-phone/databases/(default)/documents/companies/acc1");
    const QUrl odd = client->firestoreAddress("companies/a?b#c");
    EXPECT_FALSE(odd.hasQuery());
    EXPECT_FALSE(odd.hasFragment());
}

TEST_F(FirebaseUserClientTest, SecretsAreRegisteredAndNeverLogged) {
    kazooToken = "stale";
    runTask(readDocument());
    server.documentStatus.insert("companies/acc1", 500);
    failureOf(readDocument());
    server.tokenStatus = 500;
    time.advance(3600s);
    failureOf(readDocument());

    const FirebaseUserScopePtr scope = client->current();
    const QStringList secrets = redactor.secrets();
    EXPECT_TRUE(secrets.contains(kApiKey));
    EXPECT_TRUE(secrets.contains(*scope->idToken()));
    EXPECT_TRUE(secrets.contains(*scope->refreshToken()));
    EXPECT_TRUE(secrets.contains("kazoo-2"));
    EXPECT_TRUE(std::any_of(secrets.begin(), secrets.end(),
                            [](const QString& s) { return s.startsWith("custom-token-"); }));

    const QString text = logText();
    EXPECT_TRUE(text.contains("Operation failed"));
    for (const QString& leak : {kApiKey, QStringLiteral("key="), QStringLiteral("Authorization"),
                                QStringLiteral("Bearer"), QStringLiteral("id-token-"),
                                QStringLiteral("refresh-token-"), QStringLiteral("127.0.0.1")}) {
        EXPECT_FALSE(text.contains(leak)) << leak.toStdString() << "\n" << text.toStdString();
    }
}

TEST_F(FirebaseUserClientTest, AnUntrustedCertificateIsRefused) {
    client = makeClient({});
    client->setSession(sessionFor("acc1", "usr1"));
    EXPECT_EQ(failureOf(readDocument()), CloudContactsException::kCloudUnreachable);
    EXPECT_EQ(server.http().requests().size(), 0);
}

TEST_F(FirebaseUserClientTest, AnAnswerThatNeverComesEndsAtTheReceiveLimitOfTheFakeClock) {
    runTask(readDocument());  // signed in; the next read goes straight to the documents
    server.http().holdResponses(true);
    auto pending = readDocument();
    ASSERT_TRUE(processEventsUntil([&] { return server.http().heldCount() == 1; }));
    time.advance(14'999ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(pending.isReady()) << "the receive limit is 15 s";
    time.advance(1ms);
    EXPECT_EQ(failureOf(std::move(pending)), CloudContactsException::kConnectionFailed);
    EXPECT_TRUE(logText().contains("receiveTimeout"));
    server.http().holdResponses(false);
    server.http().releaseHeld();
}

TEST_F(FirebaseUserClientTest, AServiceThatNeverConnectsTimesOut) {
    // Accepts the connection and never speaks, so the TLS handshake never ends.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QUrl address = server.bootstrapUrl();
    address.setPort(silent.serverPort());
    FirebaseUserClient stalled(
        FirebaseContactsConfig::builtIn(kApiKey),
        {.identityService = address,
         .tokenService = address,
         .bootstrapFunction = address,
         .documentDatabase = address,
         .extraAuthorities = certificates->authority()},
        []() -> QCoro::Task<QString> { co_return QStringLiteral("kazoo-1"); },
        [](QString) -> QCoro::Task<> { co_return; }, log, time, time);
    stalled.setSession(sessionFor("acc1", "usr1"));

    auto pending = stalled.firestoreRequest(stalled.current(), "companies/acc1");
    ASSERT_TRUE(processEventsUntil([&] { return silent.hasPendingConnections(); }));
    // The connect limit runs from the request's start on the injected timers: the server has
    // seen the connection, so the limit is armed, and moving the fake clock past it ends it.
    time.advance(10s);
    EXPECT_EQ(failureOf(std::move(pending)), CloudContactsException::kCloudUnreachable);
    EXPECT_TRUE(logText().contains("connectionTimeout"));
}

TEST(FirebaseContactsConfigTest, BuiltInRecordAndBucketName) {
    const FirebaseContactsConfig config = FirebaseContactsConfig::builtIn(kApiKey);
    EXPECT_EQ(config.projectId, "nembra-phone");
    EXPECT_EQ(config.region, "us-central1");
    EXPECT_EQ(config.bootstrapFunction, "bootstrapAccount");
    EXPECT_TRUE(config.configured());
    EXPECT_FALSE(FirebaseContactsConfig::builtIn("").configured());
    EXPECT_EQ(config.bucket(), "nembra-phone.firebasestorage.app");

    FirebaseContactsConfig demo = config;
    demo.projectId = "demo-phone";
    EXPECT_EQ(demo.bucket(), "demo-phone.appspot.com");
    demo.storageBucket = "chosen";
    EXPECT_EQ(demo.bucket(), "chosen");
    DeploymentSettings deployment;
    const FirebaseEndpoints endpoints = FirebaseEndpoints::fromDeployment(deployment, config);
    EXPECT_EQ(endpoints.bootstrapFunction.toString(),
              "https://us-central1-nembra-phone.cloudfunctions.net/bootstrapAccount");
    EXPECT_EQ(endpoints.objectStorage, QUrl("https://firebasestorage.googleapis.com"));
    deployment.cloudServices.function = QUrl("https://127.0.0.1:1/bootstrapAccount");
    EXPECT_EQ(FirebaseEndpoints::fromDeployment(deployment, config).bootstrapFunction,
              QUrl("https://127.0.0.1:1/bootstrapAccount"));
    EXPECT_EQ(FirebaseEndpoints::bootstrapAddress(config, "functions.example").toString(),
              "https://us-central1-nembra-phone.functions.example/bootstrapAccount");
}

}  // namespace
}  // namespace nembra
