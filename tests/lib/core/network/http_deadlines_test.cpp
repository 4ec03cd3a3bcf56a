/*
 * Checks that a network reply is ended when one of its time limits passes, and that the limit
 * which ended it can be told afterwards. Real requests go to a local server over real sockets,
 * while the limits run on a fake clock. Each test therefore first waits on the real event loop
 * until the request has reached the wanted stage, and only then moves the clock.
 */
#include "lib/core/network/http_deadlines.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <memory>

#include "support/certificate_suite.h"
#include "support/fake_time.h"
#include "support/local_https_server.h"
#include "support/qt_test_application.h"
#include "support/test_certificates.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::processEventsUntil;

// The receive limit is longer than the other two, so a test can pass both of them and still find
// the reply waiting. The overall limit keeps its default, which does not cut in before the 20 s of
// the receive row.
constexpr HttpTimeouts kTimeouts{.connect = 10s, .send = 10s, .receive = 20s};

// One reply under deadlines on the fake clock: time moves only when the test says so.
class HttpDeadlinesTest : public testing::CertificateSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(certificates->ok()) << certificates->error().toStdString();
        ASSERT_TRUE(server.listen());
        server.on("GET", "/answer", [](const HttpRequest&) {
            return HttpResponse::json(QJsonObject{{"ok", true}});
        });
        // This path takes the request and leaves the answer open, which keeps a reply in its
        // receive stage.
        server.on("GET", "/hang", [](const HttpRequest&) { return HttpResponse::hanging(); });
    }

    std::unique_ptr<QNetworkReply> get(const QUrl& url) {
        QNetworkRequest request(url);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The server's certificate comes from the test authority, which the system does not know.
        // Without this line the TLS handshake would fail and no request would arrive.
        tls.addCaCertificates(certificates->authority());
        request.setSslConfiguration(tls);
        return std::unique_ptr<QNetworkReply>(http.get(request));
    }

    QUrl at(const QString& path) const { return server.baseUrl().resolved(QUrl(path)); }

    // Moves the clock on, then lets the loop deliver what that caused.
    void advance(std::chrono::milliseconds step) {
        time.advance(step);
        QCoreApplication::processEvents();
    }

    testing::FakeTime time;
    testing::LocalHttpsServer server{certificates->serverConfiguration()};
    QNetworkAccessManager http;
};

TEST_F(HttpDeadlinesTest, AnAnsweredRequestExpiresNothing) {
    const auto reply = get(at("/answer"));
    const HttpDeadlines deadlines(reply.get(), time, kTimeouts);
    ASSERT_TRUE(processEventsUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    // An hour is far beyond each limit, so a timer left running after the reply finished would
    // show up as an expiry here.
    advance(1h);
    EXPECT_EQ(deadlines.expired(), HttpDeadlines::Expiry::none);
    EXPECT_EQ(deadlines.failureKind(), std::nullopt);
}

TEST_F(HttpDeadlinesTest, AServerThatNeverSpeaksTlsEndsAtTheConnectLimit) {
    // A plain TCP server accepts the connection but sends no TLS bytes, so the handshake stays
    // open. The connect limit therefore has to cover the handshake too, not just the TCP
    // connection.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QUrl url = at("/answer");
    url.setPort(silent.serverPort());
    const auto reply = get(url);
    const HttpDeadlines deadlines(reply.get(), time, kTimeouts);
    ASSERT_TRUE(processEventsUntil([&] { return silent.hasPendingConnections(); }));
    // At 9,999 ms the reply must still run; the next millisecond reaches the 10 s limit exactly.
    advance(kTimeouts.connect - 1ms);
    EXPECT_TRUE(reply->isRunning());
    advance(1ms);
    ASSERT_TRUE(processEventsUntil([&] { return reply->isFinished(); }));
    // Qt reports an aborted reply as cancelled, the same as a cancel by the caller, so the reason
    // has to be read from the deadlines object.
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    EXPECT_EQ(deadlines.expired(), HttpDeadlines::Expiry::connect);
    EXPECT_EQ(deadlines.failureKind(), HttpFailureKind::connectionTimeout);
}

TEST_F(HttpDeadlinesTest, ASilentAnswerEndsAtTheReceiveOrTheOverallLimit) {
    struct Case {
        const char* name;
        HttpTimeouts timeouts;
        std::chrono::milliseconds limit;
        HttpDeadlines::Expiry expiry;
    };
    // In the second row the overall limit of 15 s comes before the 20 s receive limit. The two
    // differ in what expired() says but give the same failure kind.
    const Case cases[] = {
        {"receive", kTimeouts, kTimeouts.receive, HttpDeadlines::Expiry::receive},
        {"overall",
         {.connect = 10s, .send = 10s, .receive = 20s, .overall = 15s},
         15s,
         HttpDeadlines::Expiry::overall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server keeps its requests from row to row. Waiting for just one request would let
        // the second row go on before its own had arrived.
        const auto requestsBefore = server.requests().size();
        const auto reply = get(at("/hang"));
        const HttpDeadlines deadlines(reply.get(), time, c.timeouts);
        ASSERT_TRUE(processEventsUntil([&] { return server.requests().size() > requestsBefore; }));
        // The first row jumps 19,999 ms, past the 10 s connect and send limits, so the reply
        // survives only if those stages have already ended.
        advance(c.limit - 1ms);
        EXPECT_TRUE(reply->isRunning());
        advance(1ms);
        ASSERT_TRUE(processEventsUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(deadlines.expired(), c.expiry);
        EXPECT_EQ(deadlines.failureKind(), HttpFailureKind::receiveTimeout);
    }
}

}  // namespace
}  // namespace nembra
