// local-service as the end-to-end tests start it: every server it names in its ready file
// answers over TLS, trusting only the authorities of the bundle it wrote.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QWebSocket>
#include <csignal>

#include "support/qt_test_application.h"

namespace nembra::testing {
namespace {

// A file that cannot be opened or parsed gives an empty object, so later lookups yield empty
// strings and zeros instead of failing here.
QJsonObject readJson(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

// Result of one request. The status stays 0 if no HTTP response came back, and error then holds
// the network failure. An HTTP status such as 404 also fills error, while status keeps the number.
struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QString error;

    // A body that is not a JSON object reads as an empty object.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Starts a separate service process in its own temporary directory for each test, so changes made
// by one test are not seen by the next. SetUp reads the ready file, which names the settings file,
// which in turn names the certificate bundle. The helpers need all three, so they work only after
// SetUp has succeeded.
class LocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureCoreApplication();
        ASSERT_TRUE(dir.isValid());
        // Sends the service's output to the test's own output, where it can explain a failed
        // start.
        service.setProcessChannelMode(QProcess::ForwardedChannels);
        service.start(LOCAL_SERVICE_PROGRAM, {"--dir", dir.path(), "--ready-file", readyPath()});
        // Processing events lets QProcess notice an exit, so a service that dies early ends the
        // wait at once rather than after 60 s. The next assertion then tells an early exit from a
        // ready service.
        ASSERT_TRUE(processEventsUntil(
            [&] { return QFile::exists(readyPath()) || service.state() == QProcess::NotRunning; },
            60'000));
        ASSERT_TRUE(QFile::exists(readyPath())) << "local-service ended before it was ready";
        ready = readJson(readyPath());
        settings = readJson(ready.value("deploymentSettings").toString());
        tls = QSslConfiguration::defaultConfiguration();
        // Extends a copy of the default configuration. fetch and connects put it on each request,
        // so the process-wide default is not changed.
        tls.addCaCertificates(
            QSslCertificate::fromPath(settings.value("extraCaBundle").toString()));
    }

    void TearDown() override {
        // Also runs when an assertion in SetUp failed. The check skips a service that has already
        // ended, as in the test that stops it itself.
        if (service.state() != QProcess::NotRunning) {
            ::kill(pid_t(service.processId()), SIGTERM);
            // Waits so that the process is gone before the temporary directory is removed.
            service.waitForFinished(30'000);
        }
    }

    QString readyPath() const { return dir.filePath("ready.json"); }

    // The account service's REST root, "https://<host>:<port>/v2".
    QString kazoo() const {
        // The port is a JSON number, so it is read as an int. Reading it with toString would give
        // an empty string.
        return QStringLiteral("https://%1:%2/v2")
            .arg(settings.value("kazooApiHost").toString())
            .arg(settings.value("kazooApiPort").toInt());
    }

    // Signs the first test user in with the credentials hash; the token, or empty.
    QByteArray signIn() {
        const QJsonObject user = ready.value("users").toArray().first().toObject();
        // The hash is the MD5 of "username:password" in lower-case hex, so user "ann" with
        // password "pw" would send the MD5 of "ann:pw". The password itself is not in the request.
        const QByteArray hash = QCryptographicHash::hash((user.value("username").toString() + ":" +
                                                          user.value("password").toString())
                                                             .toUtf8(),
                                                         QCryptographicHash::Md5)
                                    .toHex();
        const QJsonObject credentials{{"credentials", QString::fromLatin1(hash)},
                                      {"account_name", ready.value("account").toString()}};
        // The account service expects its payload wrapped in a "data" object. If sign-in fails,
        // auth_token is absent and the result is empty, which callers must check.
        const Answer answer = fetch("PUT", kazoo() + "/user_auth", {},
                                    QJsonDocument(QJsonObject{{"data", credentials}}).toJson());
        return answer.json().value("auth_token").toString().toUtf8();
    }

    // Makes an asynchronous request look synchronous by running the event loop until the reply has
    // finished. Other events are handled meanwhile, so messages on an open WebSocket can arrive
    // during a fetch.
    Answer fetch(const QByteArray& method, const QString& url,
                 const QList<std::pair<QByteArray, QByteArray>>& headers = {},
                 const QByteArray& body = {}) {
        QNetworkRequest request{QUrl(url)};
        request.setSslConfiguration(tls);
        // Set before the caller's headers, so a content type among those replaces it.
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        for (const auto& [name, value] : headers) {
            request.setRawHeader(name, value);
        }
        QNetworkReply* reply = network.sendCustomRequest(request, method, body);
        processEventsUntil([&] { return reply->isFinished(); });
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      reply->readAll(),
                      reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                      reply->error() == QNetworkReply::NoError ? QString() : reply->errorString()};
        // The reply is read out into answer first, and it is then freed by a later pass of the
        // event loop.
        reply->deleteLater();
        return answer;
    }

    // Opens a secure WebSocket; with `protocol`, asks for that sub-protocol.
    bool connects(QWebSocket& socket, const QUrl& url, const QByteArray& protocol = {}) {
        QNetworkRequest request(url);
        if (!protocol.isEmpty()) {
            request.setRawHeader("Sec-WebSocket-Protocol", protocol);
        }
        socket.setSslConfiguration(tls);
        socket.open(request);
        // A refused connection or failed handshake falls back to UnconnectedState, so waiting for
        // either state ends the wait without using up the timeout.
        processEventsUntil([&] {
            return socket.state() == QAbstractSocket::ConnectedState ||
                   socket.state() == QAbstractSocket::UnconnectedState;
        });
        return socket.state() == QAbstractSocket::ConnectedState;
    }

    // Declared before the process, so it is destroyed after it and the service's files outlive the
    // service.
    QTemporaryDir dir;
    QProcess service;
    QJsonObject ready;
    QJsonObject settings;
    QSslConfiguration tls;
    QNetworkAccessManager network;
};

TEST_F(LocalServiceTest, EveryServerAnswersOverTlsWithTheWrittenAuthorities) {
    const QString kazoo = this->kazoo();
    // The ready file and the settings file name this address separately and must agree.
    EXPECT_EQ(ready.value("kazooApi").toString(), kazoo);

    // The account service signs the user in and serves a voicemail message's audio.
    const QByteArray token = signIn();
    // Fatal, because the requests that follow depend on this token.
    ASSERT_FALSE(token.isEmpty());
    const QString accountId = ready.value("accountId").toString();
    const Answer audio =
        fetch("GET", kazoo + "/accounts/" + accountId + "/vmboxes/box1/messages/m1/raw",
              {{"X-Auth-Token", token}});
    EXPECT_EQ(audio.status, 200) << audio.error.toStdString();
    EXPECT_EQ(audio.contentType, "audio/wav");
    // WAV files begin with these four letters, so this checks the content and not just the
    // declared type.
    EXPECT_TRUE(audio.body.startsWith("RIFF"));

    // The cloud chain: the bootstrap function takes the account token, the identity service the
    // custom token, and the document database and object storage the identity token.
    const Answer bootstrap =
        fetch("POST", settings.value("cloudFunctionUrl").toString(), {},
              QJsonDocument(QJsonObject{{"data", QJsonObject{{"kazooAuthToken", QString(token)}}}})
                  .toJson());
    ASSERT_EQ(bootstrap.status, 200) << bootstrap.error.toStdString();
    // The custom token lies two levels down, under "result". If it were missing, an empty token
    // would go to the identity service and the next status check would fail.
    const QString customToken =
        bootstrap.json().value("result").toObject().value("customToken").toString();
    const Answer identity = fetch(
        "POST",
        settings.value("cloudIdentityUrl").toString() +
            "/v1/accounts:signInWithCustomToken?key=" + settings.value("cloudApiKey").toString(),
        {},
        QJsonDocument(QJsonObject{{"token", customToken}, {"returnSecureToken", true}}).toJson());
    ASSERT_EQ(identity.status, 200) << identity.error.toStdString();
    const QByteArray idToken = identity.json().value("idToken").toString().toUtf8();
    // The company document is named by the account id, so this also shows that the seeded data
    // belongs to the signed-in account.
    const Answer company =
        fetch("GET",
              settings.value("cloudDocumentsUrl").toString() +
                  "/v1/projects/nembra-phone/databases/(default)/documents/companies/" + accountId,
              {{"Authorization", "Bearer " + idToken}});
    EXPECT_EQ(company.status, 200) << company.error.toStdString();
    // Storage takes the same identity token under the scheme "Firebase" rather than "Bearer". The
    // slashes in the object name are written as %2F, which keeps avatars/<account>/usr2/avatar.png
    // a single path segment.
    const Answer photo = fetch("GET",
                               settings.value("cloudStorageUrl").toString() +
                                   "/v0/b/nembra-phone.firebasestorage.app/o/avatars%2F" +
                                   accountId + "%2Fusr2%2Favatar.png?alt=media",
                               {{"Authorization", "Firebase " + idToken}});
    EXPECT_EQ(photo.status, 200) << photo.error.toStdString();
    // PNG files start with this signature, so an error page with status 200 would not pass.
    EXPECT_TRUE(photo.body.startsWith("\x89PNG"));

    const Answer capabilities =
        fetch("GET", settings.value("conferenceApiUrl").toString() + "/v1/three-way/capabilities",
              {{"X-Auth-Token", token}});
    EXPECT_EQ(capabilities.status, 200) << capabilities.error.toStdString();

    // The queue events answer a subscribe; the registrar accepts a SIP WebSocket.
    QWebSocket queue;
    QUrl queueUrl;
    queueUrl.setScheme("wss");
    queueUrl.setHost(settings.value("queueEventHost").toString());
    queueUrl.setPort(settings.value("queueEventPort").toInt());
    ASSERT_TRUE(connects(queue, queueUrl)) << queue.errorString().toStdString();
    // Holds only the latest message. It is emptied before the login, so that the next wait cannot
    // be satisfied by the answer to the subscribe.
    QString reply;
    QObject::connect(&queue, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { reply = text; });
    queue.sendTextMessage(R"({"action":"subscribe","request_id":"r1","auth_token":")" +
                          QString(token) + R"("})");
    // Fails if the wait runs out before a message arrives, which is a different fault from a wrong
    // answer on the next line.
    EXPECT_TRUE(processEventsUntil([&] { return !reply.isEmpty(); }));
    EXPECT_TRUE(reply.contains(R"("status":"success")")) << reply.toStdString();
    // The seeded agent logs in to the queue: the status record and an event say "ready".
    reply.clear();
    const QString agent = kazoo + "/accounts/" + accountId + "/qubicle_recipients/usr1";
    const Answer login =
        fetch("POST", agent, {{"X-Auth-Token", token}},
              QJsonDocument(QJsonObject{{"data", QJsonObject{{"action", "login"}}}}).toJson());
    EXPECT_EQ(login.status, 200) << login.error.toStdString();
    // The event may already have arrived while fetch was running the event loop. The wait then
    // returns at once.
    EXPECT_TRUE(processEventsUntil([&] { return !reply.isEmpty(); }));
    EXPECT_TRUE(reply.contains(R"("event_name":"ready")")) << reply.toStdString();
    // Reads the stored status as well, since an event alone would not show that the login was
    // recorded.
    const Answer status = fetch("GET", agent + "/status", {{"X-Auth-Token", token}});
    EXPECT_EQ(status.json().value("data").toObject().value("state"), "ready");
    QWebSocket sip;
    QUrl sipUrl;
    sipUrl.setScheme("wss");
    sipUrl.setHost(settings.value("sipWebSocketHost").toString());
    sipUrl.setPort(settings.value("sipWebSocketPort").toInt());
    // SIP over WebSocket is negotiated through the "sip" sub-protocol, which the queue socket does
    // not ask for.
    EXPECT_TRUE(connects(sip, sipUrl, "sip")) << sip.errorString().toStdString();
    queue.close();
    sip.close();

    // A stop request ends the service and its registrar.
    ::kill(pid_t(service.processId()), SIGTERM);
    // A process killed by the signal would count as a crash, so a normal exit with code 0 shows
    // that the service handled SIGTERM and shut down by itself.
    ASSERT_TRUE(service.waitForFinished(30'000));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0);
    // The registrar is a separate process, and its missing pid file is the sign that it was
    // stopped too.
    EXPECT_FALSE(QFile::exists(ready.value("kamailioRunDir").toString() + "/kamailio.pid"));
}

TEST_F(LocalServiceTest, TheVoicemailBoxKeepsFolderChangesAndDeletions) {
    const QByteArray token = signIn();
    ASSERT_FALSE(token.isEmpty());
    const QString messages =
        kazoo() + "/accounts/" + ready.value("accountId").toString() + "/vmboxes/box1/messages";
    // Fetches the list anew on each call, so the checks see what the server holds now. The result
    // maps media_id to folder, and an unknown id reads as an empty string.
    const auto folders = [&] {
        QMap<QString, QString> found;
        for (const QJsonValue& item :
             fetch("GET", messages, {{"X-Auth-Token", token}}).json().value("data").toArray()) {
            found.insert(item["media_id"].toString(), item["folder"].toString());
        }
        return found;
    };
    ASSERT_EQ(folders().value("m1"), "new");

    // Mixes an existing message with an unknown id. The request must move m1 and report "nothing"
    // as failed, rather than reject or accept both.
    const QJsonObject move{{"messages", QJsonArray{"m1", "nothing"}}, {"folder", "saved"}};
    const Answer moved = fetch("POST", messages, {{"X-Auth-Token", token}},
                               QJsonDocument(QJsonObject{{"data", move}}).toJson());
    const QJsonObject answer = moved.json().value("data").toObject();
    EXPECT_EQ(answer.value("succeeded").toArray(), QJsonArray{"m1"});
    EXPECT_EQ(answer.value("failed").toArray(), QJsonArray{"nothing"});
    // Reads the folder back, because the answer only says that the move succeeded.
    EXPECT_EQ(folders().value("m1"), "saved");

    EXPECT_EQ(fetch("DELETE", messages + "/m1", {{"X-Auth-Token", token}}).status, 200);
    EXPECT_FALSE(folders().contains("m1"));
    // The count catches a deletion that takes more than m1, as three other messages must remain.
    EXPECT_EQ(folders().size(), 3);
    // The same request without a token is refused with 401.
    EXPECT_EQ(fetch("DELETE", messages + "/m2").status, 401);
}

// Three-way legs go to the test Kamailio's bridge user, whose password file the service writes;
// the backend's operation moves on only when told what the bridge saw.
TEST_F(LocalServiceTest, TheConferenceBackendSendsLegsToTheBridgeAndFollowsWhatItIsTold) {
    const QJsonObject bridge = ready.value("conferenceBridge").toObject();
    // The bridge address is built from the SIP domain in the same ready file, so the two must stay
    // in step.
    EXPECT_EQ(bridge.value("uri").toString(), "sip:bridge@" + ready.value("sipDomain").toString());
    EXPECT_EQ(bridge.value("sipUser").toString(), "bridge");
    QFile password(bridge.value("sipPasswordFile").toString());
    ASSERT_TRUE(password.open(QIODevice::ReadOnly));
    // Trimmed, so a line break at the end of the file makes no difference.
    EXPECT_EQ(password.readAll().trimmed(), "bridge-interop-pass");

    const QString conference = ready.value("conference").toString();
    // Addresses whichever operation is the most recent, so the caller can report what the bridge
    // saw without knowing an id.
    const QString latest = conference + "/local/three-way/operations/latest";
    const QByteArray consulting =
        QJsonDocument(
            QJsonObject{{"state", "consulting"},
                        {"participants", QJsonArray{QJsonObject{{"participantId", "leg-2"},
                                                                {"role", "invited"},
                                                                {"number", "2003"}}}}})
            .toJson();
    // Sent before an operation exists, so there is no latest one to update and the answer is 404.
    // The same body is accepted further down.
    EXPECT_EQ(fetch("POST", latest, {}, consulting).status, 404);

    // Creating the operation does not move it forward: it stays "armed" until the report is
    // posted.
    const Answer created =
        fetch("POST", conference + "/v1/three-way/operations", {},
              QJsonDocument(QJsonObject{{"deviceId", "dev1"}, {"requestId", "r1"}}).toJson());
    ASSERT_EQ(created.status, 200) << created.error.toStdString();
    const QJsonObject operation = created.json().value("operation").toObject();
    EXPECT_EQ(operation.value("bridgeUri"), bridge.value("uri"));
    EXPECT_EQ(operation.value("state"), "armed");

    const Answer moved = fetch("POST", latest, {}, consulting);
    ASSERT_EQ(moved.status, 200) << moved.error.toStdString();
    // Reads by id rather than through the latest address, which shows that the report reached the
    // operation created above.
    const Answer read = fetch("GET", conference + "/v1/three-way/operations/" +
                                         operation.value("operationId").toString());
    const QJsonObject now = read.json().value("operation").toObject();
    EXPECT_EQ(now.value("state"), "consulting");
    // Requires only that the version grows with a change, not by how much.
    EXPECT_GT(now.value("version").toInt(), operation.value("version").toInt());
    const QJsonArray participants = now.value("participants").toArray();
    // Fatal, so that the index below is within range.
    ASSERT_EQ(participants.size(), 1);
    // The outer parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(participants[0].toObject(),
              (QJsonObject{{"participantId", "leg-2"}, {"role", "invited"}, {"number", "2003"}}));
}

}  // namespace
}  // namespace nembra::testing
