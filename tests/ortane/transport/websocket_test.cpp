/*
 * Tests the WebSocket transport of the SIP user agent: which URLs it takes, how a connection
 * opens, fails and closes, and what passes through it. A test makes a SIPUAWebSocket, calls
 * connect() and then plays the server on the connection that the fake factory handed out. The
 * socket's callbacks write into the fixture's counters and lists, and its log lines end up in
 * another list. Time and queued sends move only when a test drives the fake loop, with advance()
 * or runPending(), so timeouts can be checked to the millisecond.
 */
#include <gtest/gtest.h>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/transport/sip_ua_websocket.h"
#include "support/fake_event_loop.h"
#include "support/fake_websocket_client.h"

namespace ortane {
namespace {

using namespace std::chrono_literals;

// Copies each event into a vector it doesn't own, which therefore has to outlive the logger that
// owns this sink.
class RecordingSink final : public LogSink {
public:
    explicit RecordingSink(std::vector<LogEvent>& events) : events_(events) {}
    void output(const LogEvent& event) override { events_.push_back(event); }

private:
    std::vector<LogEvent>& events_;
};

// Keeps a missing code or reason apart from code 0 or an empty text. The defaulted comparison lets
// whole lists of closes be compared, which checks their number and order too.
struct Close {
    std::optional<int> code;
    std::optional<std::string> reason;
    bool operator==(const Close&) const = default;
};

class WebSocketTest : public ::testing::Test {
protected:
    testing::FakeEventLoop loop;
    testing::FakeWebSocketClientFactory clients;
    // Has to stand before the logger: members are built in this order and destroyed in reverse, so
    // the sink's reference stays valid throughout.
    std::vector<LogEvent> lines;
    Logger logger{std::make_unique<RecordingSink>(lines)};

    int opens = 0;
    std::vector<Close> closes;
    std::vector<SocketData> received;

    // The socket isn't connected yet and belongs to the test. As a local of the test body it is
    // destroyed before the loop, factory and logger it was given.
    std::unique_ptr<SIPUAWebSocket> make(std::string url = "wss://sip.example.com:5065",
                                         WebSocketSettings settings = {}) {
        auto socket = std::make_unique<SIPUAWebSocket>(std::move(url), std::move(settings), loop,
                                                       clients, logger);
        socket->onconnect = [this] { ++opens; };
        socket->ondisconnect = [this](SIPUASocketInterface&, bool, std::optional<int> code,
                                      std::optional<std::string> reason) {
            closes.push_back({code, reason});
        };
        socket->ondata = [this](const SocketData& data) { received.push_back(data); };
        return socket;
    }

    // Finds an exact match of level and text anywhere in the log so far. It doesn't tell how often
    // or when the line was written.
    bool logged(LogLevel level, const std::string& message) const {
        for (const auto& line : lines) {
            if (line.level == level && line.message == message) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(WebSocketTest, DerivesTheSipUriAndViaTokenFromTheUrl) {
    const struct {
        std::string url;
        std::string sipUri;
        std::string via;
    } cases[] = {
        {"wss://h:5065", "sip:h:5065;transport=wss", "WSS"},
        {"wss://h", "sip:h;transport=wss", "WSS"},
        {"wss://user@proxy.example.com:443/ws?x=1", "sip:proxy.example.com:443;transport=wss",
         "WSS"},
        {"wss://[2001:db8::1]:7443/", "sip:[2001:db8::1]:7443;transport=wss", "WSS"},
        {"ws://127.0.0.1:8080/sip", "sip:127.0.0.1:8080;transport=ws", "WS"},
        {"ws://[::1]:8080", "sip:[::1]:8080;transport=ws", "WS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto socket = make(c.url);
        EXPECT_EQ(socket->url(), c.url);
        EXPECT_EQ(socket->sip_uri(), c.sipUri);
        EXPECT_EQ(socket->via_transport(), c.via);
    }
}

TEST_F(WebSocketTest, RefusesBadUrls) {
    // The scheme is matched by case, so WSS is refused. 127.0.0.1.example.com only begins like the
    // loopback address and is an ordinary host name, so a comparison of prefixes would wrongly let
    // it through.
    const struct {
        std::string url;
        bool wrongScheme;  // TypeError "Invalid argument: <url>"; otherwise no URL at all
    } cases[] = {
        {"https://h", true},
        {"WSS://h", true},
        {"ws://sip.example.com", true},  // plain WebSocket beyond this machine
        {"ws://127.0.0.1.example.com", true},
        {"not a url", false},
        {"wss://", false},
        {"wss://h:99999", false},
        {"wss://[::1", false},
        {"wss://h/a path", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        if (c.wrongScheme) {
            // EXPECT_THROW checks only the type, so the message needs a try block. ADD_FAILURE
            // doesn't end the test, which lets the remaining URLs run.
            try {
                make(c.url);
                ADD_FAILURE() << "accepted";
            } catch (const TypeError& error) {
                EXPECT_EQ(std::string(error.what()), "Invalid argument: " + c.url);
            }
        } else {
            EXPECT_THROW(make(c.url), ConfigurationError);
        }
    }
    EXPECT_TRUE(logged(LogLevel::error, "invalid WebSocket URI scheme: https"));
    EXPECT_TRUE(logged(LogLevel::error, "invalid WebSocket URI scheme: WSS"));
}

TEST_F(WebSocketTest, OpensWithTheSipSubprotocolAndStartsPings) {
    WebSocketSettings settings;
    settings.pingInterval = 10s;
    settings.extraHeaders = {{"X-Account", "a1"}};
    // The settings are passed as a copy, so the headers can still be compared with the original
    // below.
    auto socket = make("wss://h:5065", settings);
    socket->connect();
    ASSERT_EQ(clients.connections().size(), 1u);
    auto& connection = clients.last();
    EXPECT_EQ(connection.options.url, "wss://h:5065");
    EXPECT_EQ(connection.options.subprotocols, (std::vector<std::string>{"sip"}));
    EXPECT_EQ(connection.options.extraHeaders, settings.extraHeaders);
    EXPECT_TRUE(socket->isConnecting());

    socket->connect();  // while the attempt runs: logs only
    EXPECT_EQ(clients.connections().size(), 1u);
    EXPECT_TRUE(logged(LogLevel::debug, "WebSocket wss://h:5065 is connecting"));

    connection.open();
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(socket->isConnected());
    EXPECT_FALSE(socket->isConnecting());
    EXPECT_EQ(connection.pingInterval, 10s);
    // Six times the ten seconds allowed for the handshake. A timer left running after the open
    // would report a close in that time.
    loop.advance(60s);  // the handshake timer is gone
    EXPECT_TRUE(closes.empty());
}

TEST_F(WebSocketTest, HandshakeTimesOutAfterTenSecondsAndALateSocketIsNotReported) {
    auto socket = make();
    socket->connect();
    auto& connection = clients.last();
    // One millisecond short of the limit: 9999 ms pass without a report, and the next one makes it
    // 10 s.
    loop.advance(9999ms);
    EXPECT_TRUE(closes.empty());
    loop.advance(1ms);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].code, 500);
    EXPECT_TRUE(connection.closedByClient);
    EXPECT_FALSE(socket->isConnecting());

    connection.callbacks.onOpen();  // the platform delivers the socket after all
    connection.callbacks.onText("SIP/2.0 200 OK\r\n\r\n");
    EXPECT_EQ(opens, 0);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(closes.size(), 1u);
}

TEST_F(WebSocketTest, ANewAttemptReportsOneExtraCloseUntilTheNextOpen) {
    auto socket = make();
    socket->connect();
    clients.last().open();
    clients.last().closeFromServer(1001, "going away");
    EXPECT_EQ(closes, (std::vector<Close>{{1001, "going away"}}));

    // The previous connection was open once, so this attempt first reports a close of its own,
    // with code 0, before anything happens on the new connection.
    socket->connect();
    EXPECT_EQ(closes.back(), (Close{0, "Client send disconnect"}));
    clients.last().error("connection refused");
    EXPECT_EQ(closes.back(), (Close{500, "connection refused"}));

    socket->connect();  // no extra close before the next successful open
    // The three are 1001 from the server, 0 from the second attempt and 500 from its error. The
    // third attempt adds none, as no connection has opened since the last extra close.
    EXPECT_EQ(closes.size(), 3u);
    EXPECT_EQ(clients.connections().size(), 3u);
    clients.last().open();
    EXPECT_EQ(opens, 2);
}

TEST_F(WebSocketTest, SendsAreWrittenInOrderOnLaterTurns) {
    auto socket = make();
    socket->connect();
    auto& connection = clients.last();
    connection.open();
    // True means only that the message was queued. Nothing is written until the loop runs, and
    // then a single runPending() writes all three.
    EXPECT_TRUE(socket->send("one"));
    EXPECT_TRUE(socket->send("two"));
    EXPECT_TRUE(socket->send("three"));
    EXPECT_TRUE(connection.sent.empty());
    loop.runPending();
    EXPECT_EQ(connection.sent, (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(WebSocketTest, MessagesQueuedBeforeACloseAreNotWrittenToTheNextConnection) {
    auto socket = make();
    socket->connect();
    auto& first = clients.last();
    first.open();
    socket->send("stale");
    // The message is still queued at this point, as the loop hasn't run since send(). It belongs
    // to the first connection and must not reach the second.
    first.closeFromServer(1006, "lost");
    socket->connect();
    auto& second = clients.last();
    second.open();
    loop.runPending();
    EXPECT_TRUE(first.sent.empty());
    EXPECT_TRUE(second.sent.empty());
    EXPECT_TRUE(first.released);
}

TEST_F(WebSocketTest, FailuresOfAnOpenConnectionAreReportedOnce) {
    const struct {
        std::string name;
        std::function<void(testing::FakeWebSocketConnection&, SIPUAWebSocket&)> fail;
        Close expected;
    } cases[] = {
        {"write failure",
         [](auto& connection, auto& socket) {
             // send() still succeeds here. The failure comes out when the loop writes the message,
             // which is why runPending() follows fail() below.
             connection.failNextSend = "broken pipe";
             socket.send("x");
         },
         {500, "broken pipe"}},
        {"stream error",
         [](auto& connection, auto&) { connection.error("reset by peer"); },
         {500, "reset by peer"}},
        {"peer close",
         [](auto& connection, auto&) { connection.closeFromServer(1000, "bye"); },
         {1000, "bye"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closes.clear();
        auto socket = make();
        socket->connect();
        auto& connection = clients.last();
        connection.open();
        c.fail(connection, *socket);
        loop.runPending();
        // Calls the callback directly, as a late close from the platform would. The connection's
        // end has been reported by then, so this must add nothing.
        connection.callbacks.onClose(1006, "after the end");
        EXPECT_EQ(closes, (std::vector<Close>{c.expected}));
        EXPECT_FALSE(socket->isConnected());
    }
}

// Text and binary messages of nothing but whitespace are dropped with a debug line. Others are
// passed on unchanged, text as a string and binary as a byte vector, and keep their line ends.
TEST_F(WebSocketTest, BlankMessagesNeverReachTheTransport) {
    auto socket = make();
    socket->connect();
    auto& connection = clients.last();
    connection.open();
    connection.receiveText("\r\n");
    connection.receiveText("   ");
    connection.receiveBinary({'\r', '\n'});
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(logged(LogLevel::debug, "Received and ignored empty packet"));

    connection.receiveText("SIP/2.0 200 OK\r\n\r\n");
    connection.receiveBinary({'O', 'K'});
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(std::get<std::string>(received[0]), "SIP/2.0 200 OK\r\n\r\n");
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(received[1]),
              (std::vector<std::uint8_t>{'O', 'K'}));
}

TEST_F(WebSocketTest, DisconnectClosesAndLaterSendsThrow) {
    auto socket = make();
    socket->connect();
    auto& connection = clients.last();
    connection.open();
    // The close is reported within the call, without a turn of the loop. A second disconnect()
    // finds nothing open and stays silent.
    socket->disconnect();
    EXPECT_EQ(closes, (std::vector<Close>{{0, "Client send disconnect"}}));
    EXPECT_TRUE(connection.closedByClient);
    socket->disconnect();
    EXPECT_EQ(closes.size(), 1u);
    try {
        socket->send("x");
        FAIL() << "sent after disconnect";
    } catch (const InvalidStateError& error) {
        EXPECT_STREQ(error.what(), "transport closed");
    }
}

}  // namespace
}  // namespace ortane
