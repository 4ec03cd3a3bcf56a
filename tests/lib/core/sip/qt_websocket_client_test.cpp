/*
 * Runs the WebSocket client against real TLS servers on the loopback address and checks how it
 * opens, passes messages on, limits their size and reports failures. The tests go through
 * ortane::SIPUAWebSocket, which gets its client from the factory and reports into an Outcome; only
 * the last one drives QtWebSocketClient directly through its callbacks. Client and server share
 * the test's thread, so nothing moves between them until the Qt loop is pumped.
 */
#include "lib/core/sip/qt_websocket_client.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include "lib/core/sip/qt_event_loop.h"
#include "ortane/base/logger.h"
#include "ortane/transport/sip_ua_websocket.h"
#include "support/certificate_suite.h"
#include "support/qt_test_application.h"
#include "support/test_certificates.h"

namespace nembra {
namespace {

// Drops log events, so the logger that the sockets need adds nothing to the test output.
class SilentSink final : public ortane::LogSink {
public:
    void output(const ortane::LogEvent&) override {}
};

using testing::TestCertificates;

// Messages the server sends at once when asked with "burst".
constexpr int kBurst = 500;

// A WSS server on 127.0.0.1 that echoes every text message, and answers "burst" with kBurst
// messages written together.
class EchoServer {
public:
    // Loads name + ".pem" and the EC key name + ".key", then listens on port 0, which lets the
    // system pick a free port. Returns false if a file cannot be opened or listening fails. TLS
    // settings, sub-protocols and the connection handler are all in place before listen(), so the
    // first client already meets them.
    bool listen(const TestCertificates& certificates, const QString& name,
                const QStringList& subprotocols) {
        QFile certificate(certificates.path(name + ".pem"));
        QFile key(certificates.path(name + ".key"));
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
            return false;
        }
        QSslConfiguration tls;
        tls.setLocalCertificate(QSslCertificate(&certificate, QSsl::Pem));
        tls.setPrivateKey(QSslKey(&key, QSsl::Ec, QSsl::Pem));
        // The server asks clients for no certificate. This has no bearing on the client's own
        // check of the server.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(tls);
        server_.setSupportedSubprotocols(subprotocols);
        QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
            QWebSocket* peer = server_.nextPendingConnection();
            // Kept so that a test can see whether the client's extra header went out with the
            // handshake request.
            handshakeHeader = peer->request().rawHeader("X-Nembra-Test");
            // With peer as the context object the handler is disconnected when the peer goes, so
            // the captured raw pointer is not used after that.
            QObject::connect(peer, &QWebSocket::textMessageReceived, peer,
                             [peer](const QString& text) {
                                 // "size N FRAME": one message of N bytes in frames of FRAME.
                                 if (text.startsWith(QLatin1String("size "))) {
                                     // For example "size 307200 65536" asks for 307200 letters x,
                                     // one byte each in UTF-8, which go out as four full frames
                                     // and a last one of 45056 bytes.
                                     const QStringList words = text.split(' ');
                                     // Has to come before the send, and stays in force for later
                                     // messages on this connection.
                                     peer->setOutgoingFrameSize(words[2].toULongLong());
                                     peer->sendTextMessage(QString(words[1].toInt(), 'x'));
                                     return;
                                 }
                                 if (text != QLatin1String("burst")) {
                                     peer->sendTextMessage(text);
                                     return;
                                 }
                                 for (int i = 0; i < kBurst; ++i) {
                                     peer->sendTextMessage(QString::number(i));
                                 }
                             });
        });
        return server_.listen(QHostAddress::LocalHost, 0);
    }

    // Useful only after listen() has succeeded, since the port is not known before.
    QString url() const { return QString("wss://127.0.0.1:%1/sip").arg(server_.serverPort()); }

    QByteArray handshakeHeader;

private:
    QWebSocketServer server_{"echo", QWebSocketServer::SecureMode};
};

class QtWebSocketClientTest : public testing::CertificateSuite {
protected:
    // What a socket has reported so far. The callbacks set in makeSocket() keep a reference to it,
    // so it must outlive the socket; the tests declare it first for that reason.
    struct Outcome {
        int opens = 0;
        std::vector<std::pair<std::optional<int>, std::optional<std::string>>> closes;
        std::vector<std::string> received;
    };

    // Builds the socket without connecting it, so that a test can pick the trusted bundle and
    // start the attempt itself. The data callback takes text only: std::get throws on any other
    // kind of data.
    std::unique_ptr<ortane::SIPUAWebSocket> makeSocket(const std::string& url,
                                                       const QString& trustedBundle,
                                                       Outcome& outcome) {
        ortane::WebSocketSettings settings;
        settings.pingInterval = std::chrono::seconds(10);
        settings.extraHeaders = {{"X-Nembra-Test", "handshake"}};
        // The trust in the test authority comes from this file; with other-ca.pem the same server
        // certificate is refused.
        settings.extraCaBundlePath = certificates->path(trustedBundle).toStdString();
        auto socket =
            std::make_unique<ortane::SIPUAWebSocket>(url, settings, loop, clients, logger);
        socket->onconnect = [&outcome] { ++outcome.opens; };
        socket->ondisconnect = [&outcome](ortane::SIPUASocketInterface&, bool,
                                          std::optional<int> code,
                                          std::optional<std::string> reason) {
            outcome.closes.emplace_back(code, reason);
        };
        socket->ondata = [&outcome](const ortane::SocketData& data) {
            outcome.received.push_back(std::get<std::string>(data));
        };
        return socket;
    }

    // Connects to the server and waits for the outcome of the handshake.
    std::unique_ptr<ortane::SIPUAWebSocket> connectTo(const EchoServer& server, Outcome& outcome) {
        auto socket = makeSocket(server.url().toStdString(), "ca.pem", outcome);
        socket->connect();
        // The result of the wait is not checked: a refusal or a time-out returns a socket too, so
        // callers assert opens == 1 before they go on.
        testing::processEventsUntil([&] { return outcome.opens == 1 || !outcome.closes.empty(); },
                                    8'000);
        return socket;
    }

    // clients is built from loop, so loop comes first. The sockets are locals of the test bodies
    // and are gone before these members are destroyed.
    QtEventLoop loop;
    QtWebSocketClientFactory clients{loop};
    ortane::Logger logger{std::make_unique<SilentSink>()};
};

TEST_F(QtWebSocketClientTest, HandshakeWithTheSipSubprotocolAndATextRoundTrip) {
    ASSERT_TRUE(certificates->ok());
    EchoServer server;
    ASSERT_TRUE(server.listen(*certificates, "server", {"sip"}));
    Outcome outcome;
    auto socket = connectTo(server, outcome);
    ASSERT_EQ(outcome.opens, 1) << (outcome.closes.empty()
                                        ? std::string("no report")
                                        : outcome.closes.front().second.value_or(""));
    EXPECT_EQ(server.handshakeHeader, "handshake");

    // The bytes c3 a9 are one accented letter in UTF-8, so a wrong conversion between std::string
    // and QString, on the way out or back, would show in the comparison.
    const std::string options = "OPTIONS sip:127.0.0.1 SIP/2.0\r\nSubject: caf\xc3\xa9\r\n\r\n";
    EXPECT_TRUE(socket->send(options));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !outcome.received.empty(); }, 8'000));
    EXPECT_EQ(outcome.received, (std::vector<std::string>{options}));

    // The loop does not turn between this call and the check, so the close has to be reported from
    // within disconnect() itself.
    socket->disconnect();
    EXPECT_EQ(outcome.closes.size(), 1u);  // the local close report only
}

TEST_F(QtWebSocketClientTest, AFloodOfMessagesLeavesTheLoopTurnsForItsTimers) {
    ASSERT_TRUE(certificates->ok());
    EchoServer server;
    ASSERT_TRUE(server.listen(*certificates, "server", {"sip"}));
    Outcome outcome;
    auto socket = connectTo(server, outcome);
    ASSERT_EQ(outcome.opens, 1);

    // A zero timer started with the first message of the flood runs before the flood is through.
    std::optional<std::size_t> receivedWhenTimerRan;
    // Replaces the callback from makeSocket() before the burst is asked for. If the client handed
    // over all 500 messages in one turn of the loop, the timer could run only afterwards and would
    // see 500, which the last check refuses.
    socket->ondata = [&](const ortane::SocketData& data) {
        outcome.received.push_back(std::get<std::string>(data));
        if (outcome.received.size() == 1) {
            loop.startTimer(std::chrono::milliseconds(0), false,
                            [&] { receivedWhenTimerRan = outcome.received.size(); });
        }
    };
    EXPECT_TRUE(socket->send("burst"));
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return outcome.received.size() == static_cast<std::size_t>(kBurst); }, 8'000));
    // Sharing the loop with timers must neither lose messages nor change their order.
    for (int i = 0; i < kBurst; ++i) {
        ASSERT_EQ(outcome.received[static_cast<std::size_t>(i)], std::to_string(i));
    }
    // Checked with ASSERT because the next line dereferences the optional.
    ASSERT_TRUE(receivedWhenTimerRan);
    EXPECT_LT(*receivedWhenTimerRan, static_cast<std::size_t>(kBurst));
    socket->disconnect();
}

TEST_F(QtWebSocketClientTest, AMessageOrFrameAboveTheLimitClosesTheConnectionUnread) {
    ASSERT_TRUE(certificates->ok());
    constexpr int kLimit = static_cast<int>(QtWebSocketClient::kMaxMessageBytes);
    // The limit is inclusive: kLimit bytes are delivered and kLimit + 1 are not. The extra byte is
    // refused in 16 KiB frames as well, each far smaller than the message, so the client has to
    // add up the frames and not just look at each one.
    const struct {
        const char* what;
        int size;
        quint64 frameSize;
        bool delivered;
    } cases[] = {
        {"a large SIP message", 300 * 1024, 64 * 1024, true},
        {"the limit exactly", kLimit, 1024 * 1024, true},
        {"one frame above the limit", kLimit + 1, 1024 * 1024, false},
        {"small frames that add up past the limit", kLimit + 1, 16 * 1024, false},
        {"a 16 MB frame", 16 * 1024 * 1024, 16 * 1024 * 1024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own server and socket, because a refused message closes the
        // connection and a peer keeps the frame size it was given.
        EchoServer server;
        ASSERT_TRUE(server.listen(*certificates, "server", {"sip"}));
        Outcome outcome;
        auto socket = connectTo(server, outcome);
        ASSERT_EQ(outcome.opens, 1);
        EXPECT_TRUE(socket->send(QString("size %1 %2").arg(c.size).arg(c.frameSize).toStdString()));
        // Waits for either ending, so a wrong outcome fails at the checks below and not by running
        // out the 20 seconds.
        ASSERT_TRUE(testing::processEventsUntil(
            [&] { return !outcome.received.empty() || !outcome.closes.empty(); }, 20'000));
        if (c.delivered) {
            ASSERT_EQ(outcome.received.size(), 1u);
            EXPECT_EQ(outcome.received.front().size(), static_cast<std::size_t>(c.size));
        } else {
            EXPECT_TRUE(outcome.received.empty());
            ASSERT_EQ(outcome.closes.size(), 1u);
            // 1009 is the WebSocket close code for a message that is too big.
            EXPECT_EQ(outcome.closes.front().first, 1009);
        }
        socket->disconnect();
    }
}

TEST_F(QtWebSocketClientTest, RefusesServersItCannotTrust) {
    // Each case changes one thing in the setup that works above: the trusted bundle, the server's
    // certificate or its sub-protocols. The reason need only occur somewhere in the reported text.
    const struct {
        std::string name;
        QString serverCertificate;
        QString trustedBundle;
        QStringList serverSubprotocols;
        std::string reason;
    } cases[] = {
        {"certificate from an unknown authority",
         "server",
         "other-ca.pem",
         {"sip"},
         "TLS certificate rejected: the certificate is from an untrusted authority"},
        {"certificate for another host name",
         "wrong-host",
         "ca.pem",
         {"sip"},
         "TLS certificate rejected: the certificate is for another host name"},
        {"server without the sip sub-protocol", "server", "ca.pem", {}, "sub-protocol"},
    };
    ASSERT_TRUE(certificates->ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EchoServer server;
        ASSERT_TRUE(server.listen(*certificates, c.serverCertificate, c.serverSubprotocols));
        Outcome outcome;
        auto socket = makeSocket(server.url().toStdString(), c.trustedBundle, outcome);

        socket->connect();
        // Well within the 10 s handshake time-out: the refusal itself must end the attempt.
        ASSERT_TRUE(testing::processEventsUntil([&] { return !outcome.closes.empty(); }, 8'000));
        EXPECT_EQ(outcome.opens, 0);
        // A refusal during the handshake arrives as a close report with code 500, although the
        // connection never opened.
        EXPECT_EQ(outcome.closes.front().first, 500);
        EXPECT_NE(outcome.closes.front().second.value_or("").find(c.reason), std::string::npos)
            << outcome.closes.front().second.value_or("");
        socket->disconnect();
    }
}

TEST_F(QtWebSocketClientTest, GivesUpAHandshakeThatNeverAnswers) {
    QTcpServer silent;  // accepts the connection and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QtWebSocketClient client(loop);
    int errors = 0;
    int other = 0;
    std::string description;
    ortane::WebSocketCallbacks callbacks;
    // Opening and closing share one counter because neither may happen: the failed attempt has to
    // be reported through onError alone.
    callbacks.onOpen = [&] { ++other; };
    callbacks.onClose = [&](int, std::string) { ++other; };
    callbacks.onError = [&](std::string text) {
        ++errors;
        description = std::move(text);
    };
    ortane::WebSocketConnectOptions options;
    options.url = QString("wss://127.0.0.1:%1/").arg(silent.serverPort()).toStdString();
    options.subprotocols = {"sip"};
    // Far below the 8 s that the test waits, so it is the client's own time-out that ends the
    // attempt.
    options.connectionTimeout = std::chrono::milliseconds(200);

    client.connect(options, std::move(callbacks));
    EXPECT_EQ(errors, 0);  // never from inside connect()
    ASSERT_TRUE(testing::processEventsUntil([&] { return errors > 0; }, 8'000));
    testing::processEventsUntil([] { return false; }, 200);  // nothing else may follow
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(description, "WebSocket handshake timed out");
    EXPECT_TRUE(client.sendText("x").has_value());
}

}  // namespace
}  // namespace nembra
