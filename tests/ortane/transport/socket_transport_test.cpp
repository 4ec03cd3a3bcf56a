/*
 * Tests the transport that sits on one or more sockets: connecting, sending, recovering after a
 * lost connection, choosing among sockets and passing received text on. A fake socket only counts
 * and records calls, and the test itself plays the network by calling opened() and closed(). The
 * wait before a reconnect depends on a random number and a timer, so both come from fakes: the
 * test sets the number before the close that draws it, then advances the loop until the socket is
 * asked to connect again.
 */
#include "ortane/transport/socket_transport.h"

#include <gtest/gtest.h>

#include <deque>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/random_source.h"
#include "support/fake_event_loop.h"

namespace ortane {
namespace {

using namespace std::chrono_literals;

class RecordingSink final : public LogSink {
public:
    explicit RecordingSink(std::vector<LogEvent>& events) : events_(events) {}
    void output(const LogEvent& event) override { events_.push_back(event); }

private:
    // Only a reference, so the vector must outlive the logger that owns this sink.
    std::vector<LogEvent>& events_;
};

// Hands out the queued reals in [0, 1) through nextDouble(), then `fallback`.
class ScriptedRandom final : public RandomSource {
public:
    std::deque<double> values;
    double fallback = 0.5;

    // Takes one queued value per call, whatever the size of the buffer.
    void fillBytes(std::span<std::uint8_t> out) override {
        double r = fallback;
        if (!values.empty()) {
            r = values.front();
            values.pop_front();
        }
        // Puts the 53 bits of r at the top of a 64-bit word, which the loop writes with the lowest
        // byte last. For 8 bytes, 0.5 becomes 2^52, shifted to 2^63, so the bytes are 0x80 and
        // seven zeros. r must stay below 1: 1.0 would shift out of the word and come out as 0.
        std::uint64_t bits = static_cast<std::uint64_t>(r * 0x1.0p53) << 11;
        for (std::size_t i = out.size(); i-- > 0;) {
            out[i] = static_cast<std::uint8_t>(bits & 0xff);
            bits >>= 8;
        }
    }
};

// The largest double below 1. It turns into 53 one bits, so it tests the upper end of a random
// range without reaching 1.
constexpr double kAlmostOne = 1.0 - 0x1.0p-53;

// connect() and disconnect() change no state and report nothing back; a test decides when the
// outcome arrives, which lets it look at the transport while it is still connecting.
class FakeSocket final : public SIPUASocketInterface {
public:
    explicit FakeSocket(std::string name) : url_(std::move(name)) {}

    const std::string& url() const override { return url_; }
    const std::string& sip_uri() const override { return url_; }
    const std::string& via_transport() const override { return via_; }
    std::optional<int> weight() const override { return std::nullopt; }
    void connect() override { ++connects; }
    void disconnect() override { ++disconnects; }
    bool send(std::string_view message) override {
        sent.emplace_back(message);
        return true;
    }
    bool isConnected() const override { return false; }
    bool isConnecting() const override { return false; }

    // The socket's reports, as the real one makes them.
    void opened() { onconnect(); }
    void closed(int code = 1006, std::string reason = "gone") {
        ondisconnect(*this, false, code, std::move(reason));
    }

    int connects = 0;
    int disconnects = 0;
    std::vector<std::string> sent;

private:
    std::string url_;
    std::string via_ = "WSS";
};

class SocketTransportTest : public ::testing::Test {
protected:
    testing::FakeEventLoop loop;
    ScriptedRandom random;
    std::vector<LogEvent> lines;
    // Declared after lines, so it is destroyed first and its sink never holds a dangling
    // reference.
    Logger logger{std::make_unique<RecordingSink>(lines)};
    std::shared_ptr<FakeSocket> socket = std::make_shared<FakeSocket>("a");

    std::vector<int> connectingAttempts;
    int connects = 0;
    std::vector<ErrorCause> disconnects;
    std::vector<std::string> received;

    // An empty list means the fixture's own socket, read at the time of the call, so a test may
    // replace that socket first. The default recovery bounds are 2 s at least and 30 s at most.
    std::unique_ptr<SocketTransport> make(
        std::vector<std::shared_ptr<SIPUASocketInterface>> sockets = {},
        RecoveryOptions recovery = {2, 30}) {
        if (sockets.empty()) {
            sockets.push_back(socket);
        }
        auto transport =
            std::make_unique<SocketTransport>(std::move(sockets), recovery, loop, random, logger);
        transport->onconnecting = [this](SIPUASocketInterface&, int attempts) {
            connectingAttempts.push_back(attempts);
        };
        transport->onconnect = [this](SocketTransport&) { ++connects; };
        transport->ondisconnect = [this](SIPUASocketInterface&, const ErrorCause& cause) {
            disconnects.push_back(cause);
        };
        transport->ondata = [this](SocketTransport&, const std::string& text) {
            received.push_back(text);
        };
        return transport;
    }

    // Milliseconds until the socket is asked to connect again; -1 when it is not within 60 s.
    int waitForNextConnect(FakeSocket& target) {
        const int before = target.connects;
        // Steps by 500 ms and looks before each step, so a result is a multiple of 500, rounded
        // up. A timer due at 2000 ms fires in the fourth step and is seen when ms is 2000.
        for (int ms = 0; ms <= 60'000; ms += 500) {
            if (target.connects != before) {
                return ms;
            }
            loop.advance(500ms);
        }
        return -1;
    }

    bool logged(LogLevel level, const std::string& message) const {
        for (const auto& line : lines) {
            if (line.level == level && line.message == message) {
                return true;
            }
        }
        return false;
    }
};

// Builds the transport directly, because make() would replace an empty list with the default
// socket.
TEST_F(SocketTransportTest, RefusesAnEmptySocketList) {
    try {
        SocketTransport transport({}, {2, 30}, loop, random, logger);
        FAIL() << "constructed without sockets";
    } catch (const TypeError& error) {
        EXPECT_STREQ(error.what(), "invalid argument: Must recieve atleast 1 web socket");
    }
}

// The second call is ignored while connecting, with a debug line, and the third while connected;
// neither reaches the socket. The first attempt is reported as number 0.
TEST_F(SocketTransportTest, ConnectTwiceStartsOneAttempt) {
    auto transport = make();
    transport->connect();
    transport->connect();
    EXPECT_EQ(socket->connects, 1);
    EXPECT_EQ(connectingAttempts, (std::vector<int>{0}));
    EXPECT_TRUE(logged(LogLevel::debug, "Transport is connecting"));

    socket->opened();
    EXPECT_EQ(transport->status(), TransportStatus::connected);
    EXPECT_EQ(connects, 1);
    transport->connect();
    EXPECT_EQ(socket->connects, 1);
}

// The connecting handler runs before the socket is asked to connect, so the transport has to look
// at its state again once the handler returns.
TEST_F(SocketTransportTest, ADisconnectFromTheConnectingHandlerStopsTheAttempt) {
    auto transport = make();
    transport->onconnecting = [&](SIPUASocketInterface&, int) { transport->disconnect(); };
    transport->connect();
    EXPECT_EQ(socket->connects, 0);
    EXPECT_EQ(transport->status(), TransportStatus::disconnected);
}

TEST_F(SocketTransportTest, SendsOnlyWhileConnected) {
    auto transport = make();
    transport->connect();
    EXPECT_FALSE(transport->send("OPTIONS sip:a SIP/2.0\r\n\r\n"));
    EXPECT_TRUE(socket->sent.empty());
    EXPECT_TRUE(logged(LogLevel::error,
                       "unable to send message, transport is not connected. Current state is "
                       "TransportStatus.connecting"));

    socket->opened();
    EXPECT_TRUE(transport->send("OPTIONS sip:a SIP/2.0\r\n\r\n"));
    EXPECT_EQ(socket->sent, (std::vector<std::string>{"OPTIONS sip:a SIP/2.0\r\n\r\n"}));
}

// After n earlier failures the wait is floor(r * 2^(n+1)) + 1 seconds, held between 2 and 30. With
// n = 1 and r just below 1 that is floor(3.99) + 1 = 4. With n = 69 the power is 2^70, more than a
// 64-bit integer holds, and the bounds must still apply.
TEST_F(SocketTransportTest, BackoffStaysWithinTheRecoveryBounds) {
    struct Case {
        int failuresBefore;  // failed attempts in a row before the one measured
        double r;
        int expectedSeconds;
    };
    const Case cases[] = {
        {0, 0.0, 2},          // floor(0 * 2) + 1 = 1, raised to the minimum
        {0, kAlmostOne, 2},   // floor(1.99) + 1 = 2
        {1, kAlmostOne, 4},   // 2^2
        {2, 0.5, 5},          // floor(0.5 * 8) + 1
        {4, kAlmostOne, 30},  // 32, capped
        {69, kAlmostOne, 30}, {69, 0.0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("failures before " + std::to_string(c.failuresBefore) + ", r " +
                     std::to_string(c.r));
        socket = std::make_shared<FakeSocket>("a");
        auto transport = make();
        transport->connect();
        // Zero keeps each warm-up wait at the 2 s minimum; the value under test is set only for
        // the last close, before the delay is drawn.
        random.fallback = 0.0;
        for (int i = 0; i < c.failuresBefore; ++i) {
            socket->closed();
            ASSERT_GE(waitForNextConnect(*socket), 0);
        }
        random.fallback = c.r;
        socket->closed();
        // The count goes up as soon as the close is reported, before the timer fires.
        EXPECT_EQ(transport->recoverAttempts(), c.failuresBefore + 1);
        EXPECT_EQ(waitForNextConnect(*socket), c.expectedSeconds * 1000);
    }
}

// With r just below 1 the waits grow from 2 s to 4 s, and a third failure in a row would give 8 s.
// The open in between resets the count, so the wait is 2 s again.
TEST_F(SocketTransportTest, ASuccessfulConnectionStartsTheCountAgain) {
    auto transport = make();
    transport->connect();
    random.fallback = kAlmostOne;
    socket->closed();
    ASSERT_EQ(waitForNextConnect(*socket), 2000);
    socket->closed();
    ASSERT_EQ(waitForNextConnect(*socket), 4000);
    EXPECT_EQ(connectingAttempts, (std::vector<int>{0, 1, 2}));

    socket->opened();
    EXPECT_EQ(transport->recoverAttempts(), 0);
    socket->closed();
    EXPECT_EQ(waitForNextConnect(*socket), 2000);
    EXPECT_EQ(disconnects.size(), 3u);
    EXPECT_EQ(disconnects.back(), (ErrorCause{1006, "error", "gone"}));
}

// Two closes with no connect between them must leave one timer. The count of 2 is the first
// connect plus one retry, and the extra 60 s would reveal a second retry.
TEST_F(SocketTransportTest, ASecondCloseReportReplacesThePendingTimer) {
    auto transport = make();
    transport->connect();
    random.fallback = 0.0;
    socket->closed();
    socket->closed();  // e.g. the extra close of a replaced connection object
    EXPECT_EQ(loop.activeTimerCount(), 1u);
    EXPECT_EQ(waitForNextConnect(*socket), 2000);
    loop.advance(60s);
    EXPECT_EQ(socket->connects, 2);
}

TEST_F(SocketTransportTest, DisconnectCancelsRecoveryAndReportsOnce) {
    auto transport = make();
    transport->connect();
    socket->closed();
    // Drops the report of the socket's own close, so that only the one caused by disconnect() is
    // counted below.
    disconnects.clear();

    transport->disconnect();
    EXPECT_EQ(socket->disconnects, 1);
    EXPECT_EQ(loop.activeTimerCount(), 0u);
    socket->closed();  // the socket's own close report after the local close goes nowhere
    loop.advance(120s);
    // 120 s is far beyond the 30 s cap, so a retry that survived the disconnect would have run by
    // now.
    EXPECT_EQ(socket->connects, 1);
    ASSERT_EQ(disconnects.size(), 1u);
    EXPECT_EQ(disconnects[0], (ErrorCause{0, "disconnect", "close by local"}));
    EXPECT_EQ(transport->status(), TransportStatus::disconnected);
}

// The first socket is picked at construction, before connect(), and the next ones when the
// recovery timer fires.
TEST_F(SocketTransportTest, ChoosesAnotherSocketAfterAFailure) {
    auto a = std::make_shared<FakeSocket>("a");
    auto b = std::make_shared<FakeSocket>("b");
    random.values = {0.0};  // the first choice: a
    auto transport = make({a, b});
    EXPECT_EQ(&transport->socket(), a.get());
    transport->connect();

    random.fallback = 0.0;
    a->closed();  // a is marked failed: b is the only candidate
    ASSERT_GE(waitForNextConnect(*b), 0);
    EXPECT_EQ(&transport->socket(), b.get());

    b->closed();  // both failed: both are ready again and r = 0.99 picks the second
    // Set after the close, so the delay was already drawn with 0.0 and this value reaches only the
    // choice of socket. Of two candidates 0.0 gives index 0 and 0.99 gives floor(1.98) = 1, which
    // is b.
    random.fallback = 0.99;
    ASSERT_GE(waitForNextConnect(*b), 0);
    EXPECT_EQ(b->connects, 2);
    for (const auto& info : transport->sockets()) {
        EXPECT_EQ(info.status, SocketStatus::ready);
    }
}

// A lone CRLF is dropped whether it comes as text or as bytes. Byte data becomes a string with the
// same bytes, so invalid UTF-8 is neither rejected nor replaced.
TEST_F(SocketTransportTest, PassesReceivedTextOn) {
    const std::string accented = "MESSAGE sip:a SIP/2.0\r\nSubject: caf\xc3\xa9\r\n\r\n";
    struct Case {
        SocketData data;
        std::vector<std::string> expected;
    } cases[] = {
        {std::string("\r\n"), {}},
        {std::string("SIP/2.0 200 OK\r\n\r\n"), {"SIP/2.0 200 OK\r\n\r\n"}},
        {std::vector<std::uint8_t>(accented.begin(), accented.end()), {accented}},
        // Not UTF-8: passed on byte for byte.
        {std::vector<std::uint8_t>{0x53, 0xff, 0xfe}, {std::string("S\xff\xfe")}},
        {std::vector<std::uint8_t>{'\r', '\n'}, {}},
    };
    auto transport = make();
    transport->connect();
    socket->opened();
    for (const Case& c : cases) {
        received.clear();
        socket->ondata(c.data);
        EXPECT_EQ(received, c.expected);
    }
}

}  // namespace
}  // namespace ortane
