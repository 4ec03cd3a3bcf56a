/*
 * Tests how a TCP byte stream is cut into SIP messages, and the socket that works on such a
 * stream. The framer tests push hand-made pieces into a SipStreamFramer and compare the messages
 * that come out, or check that it stays broken. The socket tests run a SIPUATcpSocket against a
 * fake event loop and fake connections: a test calls connect(), takes the connection from the
 * factory, plays the peer on it and moves time with loop.advance(). The fixture's callbacks record
 * opens, closes and received data for the expectations.
 */
#include <gtest/gtest.h>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/transport/sip_stream_framer.h"
#include "ortane/transport/sip_ua_tcp_socket.h"
#include "support/fake_event_loop.h"
#include "support/fake_tcp_client.h"

namespace ortane {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Strings = std::vector<std::string>;

const std::string kOptions =
    "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nCall-ID: a\r\nContent-Length: 0\r\n\r\n";
// The body is five bytes, 0xff, 0x00, 0xfe, CR and LF, matching "l: 5", the compact form of
// Content-Length. Without the s suffix the string would end at the zero byte.
const std::string kMessage =
    "MESSAGE sip:alice@127.0.0.1 SIP/2.0\r\nl: 5\r\nCall-ID: b\r\n\r\n\xff\x00\xfe\r\n"s;

// Every piece in order, the messages each one completes run together.
Strings framed(SipStreamFramer& framer, const Strings& pieces) {
    Strings messages;
    for (const std::string& piece : pieces) {
        for (std::string& message : framer.push(piece)) {
            messages.push_back(std::move(message));
        }
    }
    return messages;
}

TEST(SipStreamFramerTest, CutsTheStreamByTheEndOfTheHeadersAndContentLength) {
    const std::string noLength = "SIP/2.0 200 OK\r\nCall-ID: c\r\n\r\n";
    const struct {
        const char* name;
        Strings pieces;
        Strings messages;
    } cases[] = {
        {"one message", {kOptions}, {kOptions}},
        {"two in one piece", {kOptions + kMessage}, {kOptions, kMessage}},
        {"byte by byte",
         [] {
             Strings bytes;
             for (char c : kMessage) {
                 // Makes a string of one character, so the body's zero byte becomes a piece of its
                 // own as well.
                 bytes.emplace_back(1, c);
             }
             return bytes;
         }(),
         {kMessage}},
        {"cut inside the empty line and the body",
         {kMessage.substr(0, 50), kMessage.substr(50, 3), kMessage.substr(53)},
         {kMessage}},
        {"keep-alives before and between",
         {"\r\n\r\n" + kOptions + "\r\n", "\r\n" + kMessage},
         {kOptions, kMessage}},
        {"without Content-Length the body is empty", {noLength + kOptions}, {noLength, kOptions}},
        {"an incomplete body waits", {kMessage.substr(0, kMessage.size() - 1)}, {}},
    };
    // Each case gets a fresh framer, as bytes left over from one would run into the next. The last
    // case leaves four of five body bytes waiting, which is no error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SipStreamFramer framer;
        EXPECT_EQ(framed(framer, c.pieces), c.messages);
        EXPECT_FALSE(framer.error());
    }
}

TEST(SipStreamFramerTest, AStreamItCannotReadOnIsBroken) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"Content-Length no number", "OPTIONS sip:a SIP/2.0\r\nContent-Length: ten\r\n\r\n"},
        {"body beyond the limit", "OPTIONS sip:a SIP/2.0\r\nContent-Length: 2000000\r\n\r\n"},
        {"header section beyond the limit",
         "OPTIONS sip:a SIP/2.0\r\nX: " + std::string(SipStreamFramer::kMaxHeaderSection, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SipStreamFramer framer;
        // The 2000000 is refused from the header alone, before a body byte has arrived. The third
        // case has no empty line, so its headers outgrow the limit without ever ending.
        EXPECT_TRUE(framer.push(c.bytes).empty());
        EXPECT_TRUE(framer.error());
        // The error is final: even a well-formed message pushed afterwards yields nothing.
        EXPECT_TRUE(framer.push(kOptions).empty());
    }
}

// What ondisconnect reported, without the socket and the flag. The fields stay optional so that a
// missing code differs from code 0, which an orderly end carries.
struct Close {
    std::optional<int> code;
    std::optional<std::string> reason;
    bool operator==(const Close&) const = default;
};

class NullSink final : public LogSink {
public:
    void output(const LogEvent&) override {}
};

class TcpSocketTest : public ::testing::Test {
protected:
    testing::FakeEventLoop loop;
    testing::FakeTcpClientFactory clients;
    Logger logger{std::make_unique<NullSink>()};
    int opens = 0;
    std::vector<Close> closes;
    Strings received;
    // Declared last and so destroyed first, before the loop, factory and logger it was given and
    // the lists its callbacks write to.
    std::unique_ptr<SIPUATcpSocket> socket;

    std::unique_ptr<SIPUATcpSocket> make(std::string host = "127.0.0.1", int port = 5070) {
        // This local hides the member of the same name, so a caller has to store the result
        // itself.
        auto socket = std::make_unique<SIPUATcpSocket>(std::move(host), port, TcpSocketSettings{},
                                                       loop, clients, logger);
        socket->onconnect = [this] { ++opens; };
        socket->ondisconnect = [this](SIPUASocketInterface&, bool, std::optional<int> code,
                                      std::optional<std::string> reason) {
            closes.push_back({code, reason});
        };
        socket->ondata = [this](const SocketData& data) {
            // std::get throws if the data holds anything but a string, so this also checks that
            // TCP data arrives as a string, even when its bytes are no valid text.
            received.push_back(std::get<std::string>(data));
        };
        return socket;
    }
};

TEST_F(TcpSocketTest, NamesItsSipUriAndViaTokenAndRefusesHostsBeyondThisMachine) {
    socket = make("127.0.0.1", 5070);
    EXPECT_EQ(socket->sip_uri(), "sip:127.0.0.1:5070;transport=tcp");
    EXPECT_EQ(socket->via_transport(), "TCP");
    EXPECT_EQ(make("0.0.0.0", 5060)->sip_uri(), "sip:0.0.0.0:5060;transport=tcp");
    EXPECT_THROW(make("sip.example.com", 5060), TypeError);
    // 0 and 65536 lie just outside the valid ports, 1 to 65535.
    EXPECT_THROW(make("127.0.0.1", 0), TypeError);
    EXPECT_THROW(make("127.0.0.1", 65536), TypeError);
}

TEST_F(TcpSocketTest, ConnectsPassesFramedMessagesOnAndWritesOneMessageAtATime) {
    socket = make();
    socket->connect();
    auto& connection = clients.last();
    EXPECT_EQ(connection.options.host, "127.0.0.1");
    EXPECT_EQ(connection.options.port, 5070);
    EXPECT_TRUE(socket->isConnecting());
    connection.accept();
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(socket->isConnected());

    // The first piece stops 20 bytes into the MESSAGE, which the second piece has to complete.
    connection.receive(kOptions + kMessage.substr(0, 20));
    connection.receive(kMessage.substr(20));
    EXPECT_EQ(received, (Strings{kOptions, kMessage}));

    // send() only queues. A millisecond of loop time lets one message out, so after the first
    // advance the second one is still waiting.
    socket->send("first");
    socket->send("second\xff");
    loop.advance(1ms);
    EXPECT_EQ(connection.written, Strings{"first"});
    loop.advance(1ms);
    EXPECT_EQ(connection.written, (Strings{"first", "second\xff"}));
}

TEST_F(TcpSocketTest, EveryEndOfTheConnectionIsReportedOnce) {
    const struct {
        const char* name;
        std::function<void(testing::FakeTcpConnection&)> end;
        Close expected;
    } cases[] = {
        {"refused", [](auto& c) { c.error("Connection refused"); }, {500, "Connection refused"}},
        {"ended by the peer",
         [](auto& c) {
             c.accept();
             c.end();
         },
         {0, "connection closed by the peer"}},
        {"unreadable stream",
         [](auto& c) {
             c.accept();
             c.receive("OPTIONS sip:a SIP/2.0\r\nContent-Length: x\r\n\r\n");
         },
         {500, "invalid Content-Length in the SIP stream"}},
        {"failed write",
         [this](auto& c) {
             c.accept();
             c.failNextWrite = "Broken pipe";
             // The write happens on a later turn of the loop, so its failure appears during the
             // advance and not in send().
             socket->send("x");
             loop.advance(1ms);
         },
         {500, "Broken pipe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the previous socket is replaced, so a close reported during its
        // destruction would show up as an extra entry.
        closes.clear();
        socket = make();
        socket->connect();
        c.end(clients.last());
        clients.last().end();  // after the report nothing more comes through
        EXPECT_EQ(closes, std::vector<Close>{c.expected});
        EXPECT_FALSE(socket->isConnected());
        EXPECT_TRUE(clients.last().closedByClient);
    }
}

TEST_F(TcpSocketTest, AnAttemptThatHangsIsGivenUpAndQueuedMessagesStayWithTheirConnection) {
    socket = make();
    socket->connect();
    loop.advance(10s);
    EXPECT_EQ(closes, (std::vector<Close>{{500, "TCP connection timed out"}}));

    socket->connect();  // a new attempt, reported closed once before it starts
    auto& second = clients.last();
    second.accept();
    socket->send("for the second");
    // The loop hasn't turned since send(), so the message is still queued here and is dropped with
    // its connection.
    socket->disconnect();
    loop.advance(5ms);
    EXPECT_TRUE(second.written.empty());
    EXPECT_THROW(socket->send("late"), InvalidStateError);
}

}  // namespace
}  // namespace ortane
