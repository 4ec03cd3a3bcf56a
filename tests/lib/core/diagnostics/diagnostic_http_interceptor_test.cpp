#include "lib/core/diagnostics/diagnostic_http_interceptor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <ostream>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;

// Sockets need a Qt application on the test thread before they are made; one serves every test.
struct WithCoreApplication {
    WithCoreApplication() { testing::ensureCoreApplication(); }
};

bool finishes(QNetworkReply* reply) {
    return testing::processEventsUntil([reply] { return reply->isFinished(); });
}

// Answers "/missing" with 404, "/hang" never, anything else with 200.
class CannedHttpServer {
public:
    CannedHttpServer() {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [socket] { answer(socket); });
            }
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }

    QUrl url(const QString& pathAndQuery) const {
        return QUrl(
            QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(pathAndQuery));
    }

private:
    static void answer(QTcpSocket* socket) {
        const QByteArray head = socket->readAll();
        if (head.contains(" /hang")) {
            return;
        }
        const bool missing = head.contains(" /missing");
        socket->write(missing ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n");
        socket->write("Content-Length: 2\r\nConnection: close\r\n\r\nok");
        socket->disconnectFromHost();
    }

    QTcpServer server_;
};

class DiagnosticHttpInterceptorTest : public ::testing::Test, private WithCoreApplication {
protected:
    void captureDebug() { log.setCapture({.enabled = true, .level = LogSeverity::debug}); }

    QList<AppLogEntry> networkLines() {
        QList<AppLogEntry> result;
        for (const auto& entry : log.entries()) {
            if (entry.source() == LogSource::network) {
                result << entry;
            }
        }
        return result;
    }

    testing::FakeTime time;
    LogRedactor redactor{AppLog::newSessionId()};
    AppLog log{time, time, redactor, QString()};
    CannedHttpServer server;
    QNetworkAccessManager manager;
};

TEST_F(DiagnosticHttpInterceptorTest, LogsStartAndResponseWithNumberedRequestIds) {
    captureDebug();
    DiagnosticHttpInterceptor interceptor(QStringLiteral("conference"), log, time);

    std::unique_ptr<QNetworkReply> first(interceptor.watch(manager.get(
        QNetworkRequest(server.url("/v2/accounts/a1b2c3/users/u77?auth_token=T0KEN")))));
    std::unique_ptr<QNetworkReply> second(interceptor.watch(
        manager.post(QNetworkRequest(server.url("/three-way/operations")), QByteArray("{}"))));
    time.advance(25ms);
    ASSERT_TRUE(finishes(first.get()));
    ASSERT_TRUE(finishes(second.get()));
    EXPECT_EQ(interceptor.requestId(second.get()), QStringLiteral("conference-2"));

    const auto lines = networkLines();
    ASSERT_EQ(lines.size(), 4);
    QStringList messages;
    for (const auto& line : lines) {
        messages << line.message();
        EXPECT_EQ(line.level(), LogSeverity::debug);
        EXPECT_FALSE(line.encoded().contains("T0KEN"));
    }
    EXPECT_EQ(messages.mid(0, 2), QStringList({"GET started", "POST started"}));
    EXPECT_TRUE(messages.contains("GET HTTP 200; elapsed=25ms"))
        << messages.join('|').toStdString();
    EXPECT_TRUE(messages.contains("POST HTTP 200; elapsed=25ms"));
    EXPECT_EQ(lines[0].operation(), QStringLiteral("conference /v2/accounts/:id/users/:id"));
    EXPECT_EQ(lines[1].operation(), QStringLiteral("conference /three-way/operations"));
    // The id reaches the log only as its pseudonym.
    EXPECT_EQ(lines[0].correlation(), redactor.correlation("conference-1"));
    EXPECT_EQ(lines[1].correlation(), redactor.correlation("conference-2"));

    // A reply the interceptor never saw starting has no id and no elapsed time.
    DiagnosticHttpInterceptor other(QStringLiteral("kazoo"), log, time);
    other.onResponse(first.get());
    EXPECT_EQ(networkLines().last().message(), QStringLiteral("GET HTTP 200; elapsed=0ms"));
    EXPECT_EQ(networkLines().last().correlation(), std::nullopt);
}

struct FailureCase {
    const char* name;
    const char* path;  // nullptr: a port nobody listens on
    bool abort;
    int transferTimeoutMs;
    bool capture;
    const char* message;  // nullptr: not stored
    LogSeverity severity;
};

class DiagnosticHttpFailureTest : public DiagnosticHttpInterceptorTest,
                                  public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DiagnosticHttpFailureTest, LogsTheFailureKindAtItsSeverity) {
    const auto& param = GetParam();
    if (param.capture) {
        captureDebug();
    }
    DiagnosticHttpInterceptor interceptor(QStringLiteral("kazoo"), log, time);

    QUrl url;
    if (param.path) {
        url = server.url(QString::fromUtf8(param.path));
    } else {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/users").arg(closed.serverPort()));
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(param.transferTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(interceptor.watch(manager.get(request)));
    bool finishedSeen = false;
    QObject::connect(reply.get(), &QNetworkReply::finished, [&] { finishedSeen = true; });
    time.advance(std::chrono::milliseconds(param.transferTimeoutMs));
    if (param.abort) {
        reply->abort();
    }
    ASSERT_TRUE(finishes(reply.get()));
    EXPECT_TRUE(finishedSeen);  // the client still gets its reply

    const auto lines = networkLines();
    if (!param.message) {
        EXPECT_TRUE(lines.isEmpty());
        return;
    }
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last().message(), QString::fromUtf8(param.message));
    EXPECT_EQ(lines.last().level(), param.severity);
    EXPECT_EQ(lines.last().correlation(), redactor.correlation("kazoo-1"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DiagnosticHttpFailureTest,
    ::testing::Values(
        FailureCase{"NotFound", "/missing", false, 0, false,
                    "GET badResponse HTTP 404 ; elapsed=0ms", LogSeverity::error},
        FailureCase{"CancelAtDebug", "/hang", true, 0, true,
                    "GET cancel HTTP unavailable ; elapsed=0ms", LogSeverity::debug},
        FailureCase{"CancelUncaptured", "/hang", true, 0, false, nullptr, LogSeverity::debug},
        FailureCase{"TransferTimeout", "/hang", false, 5, false,
                    "GET receiveTimeout HTTP unavailable ; elapsed=5ms", LogSeverity::error},
        FailureCase{"Refused", nullptr, false, 0, false,
                    "GET connectionError HTTP unavailable ; elapsed=0ms", LogSeverity::error}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiagnosticHttpOperationTest, ShowsKnownSegmentsAndHidesTheRest) {
    testing::FakeTime time;
    LogRedactor redactor{AppLog::newSessionId()};
    AppLog log{time, time, redactor, QString()};
    DiagnosticHttpInterceptor interceptor(QStringLiteral("kazoo"), log, time);

    const struct {
        const char* url;
        const char* label;
    } cases[] = {
        {"https://api.example.com/v2/accounts/4f1c/users/9a0b", "kazoo /v2/accounts/:id/users/:id"},
        {"https://api.example.com/v2/accounts/4f1c/vmboxes/12/messages/abc/raw",
         "kazoo /v2/accounts/:id/vmboxes/:id/messages/:id/raw"},
        {"https://x.example/projects/p1/databases/(default)/documents/users/u1",
         "kazoo /projects/:id/databases/:id/documents/users/:id"},
        {"https://x.example/v1/Users/user_auth/", "kazoo /v1/:id/user_auth"},
        {"https://x.example/v1/a/b/c/d/e/f/g/h/i/j/accounts/users",
         "kazoo /v1/:id/:id/:id/:id/:id/:id/:id/:id/:id/:id/accounts"},
        {"https://x.example", "kazoo /"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(interceptor.operation(QUrl(testCase.url)), QString::fromUtf8(testCase.label))
            << testCase.url;
    }
}

}  // namespace
}  // namespace nembra
