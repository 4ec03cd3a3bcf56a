/*
 * Drives the helper's registration over TCP with fake sockets, a fake loop and fixed random
 * numbers. The fixture offers both a WebSocket and a TCP factory, so the one that holds a
 * connection shows which transport the settings chose. What the helper writes is parsed back with
 * `reader`, and the answer built from that request is fed into the same connection. Settings that
 * are refused must throw from start() before any socket is opened.
 */
#include <gtest/gtest.h>

#include "ortane/base/exceptions.h"
#include "support/fake_tcp_client.h"
#include "tests/ortane/support/ua_fixture.h"

namespace ortane::testing {
namespace {

using namespace std::chrono_literals;

class SipUaHelperTcpTest : public ::testing::Test {
protected:
    SipUaHelperTcpTest() {
        helper.addSipUaHelperListener(listener);
        settings.uri = "sip:alice@127.0.0.1";
        settings.authorizationUser = "alice";
        settings.password = "s3cret";
        settings.transportType = TransportType::TCP;
        settings.host = "127.0.0.1";
        settings.port = "5070";
    }
    // `listener` is declared after `helper` and so destroyed before it; it has to be taken off the
    // list first.
    ~SipUaHelperTcpTest() override { helper.removeSipUaHelperListener(listener); }

    FakeEventLoop loop;
    FakeWebSocketClientFactory webSockets;
    FakeTcpClientFactory tcp;
    FakeRandomSource random{7};
    std::vector<LogEvent> lines;
    // The helper is built from references to the members above, so they must stay declared before
    // it.
    SIPUAHelper helper{std::make_unique<Logger>(std::make_unique<RecordingLogSink>(lines)),
                       SipStackServices{loop, webSockets, random, nullptr, &tcp}};
    RecordingListener listener;
    UaSettings settings;
    FakeUa reader;
};

TEST_F(SipUaHelperTcpTest, RegistersOverTheTcpSocketOfTheSettingsHostAndPort) {
    helper.start(settings);
    ASSERT_EQ(tcp.connections().size(), 1u);
    FakeTcpConnection& connection = tcp.last();
    EXPECT_EQ(connection.options.host, "127.0.0.1");
    EXPECT_EQ(connection.options.port, 5070);
    EXPECT_TRUE(webSockets.connections().empty());

    connection.accept();
    loop.advance(1ms);
    ASSERT_EQ(connection.written.size(), 1u);
    const SentMessage reg{connection.written[0], parseMessage(connection.written[0], reader)};
    ASSERT_TRUE(reg.parsed);
    EXPECT_EQ(reg.firstLine(), "REGISTER sip:127.0.0.1 SIP/2.0");
    EXPECT_TRUE(reg.header("Via").value_or("").starts_with("SIP/2.0/TCP ")) << reg.text;
    EXPECT_NE(reg.header("Contact").value_or("").find(";transport=tcp"), std::string::npos)
        << reg.text;

    // The answer arrives in two pieces of the stream.
    const std::string answer = UaFixture::responseText(reg, 200, {UaFixture::contactOf(reg)});
    // Forty characters end before the header section does, so this piece must be kept and
    // completed by the next one.
    connection.receive(answer.substr(0, 40));
    EXPECT_FALSE(helper.registered());
    connection.receive(answer.substr(40));
    EXPECT_TRUE(helper.registered());
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"transport CONNECTING", "transport CONNECTED",
                                        "registration REGISTERED 200 registered"}));
}

TEST_F(SipUaHelperTcpTest, RefusesAPortThatIsNoNumberAndAHostBeyondThisMachine) {
    // The leading digits alone would read as port 50; the whole text has to be refused.
    settings.port = "50x";
    EXPECT_THROW(helper.start(settings), ConfigurationError);
    // The port is made valid again so that only the host can cause the second exception.
    settings.port = "5070";
    settings.host = "sip.example.com";
    EXPECT_THROW(helper.start(settings), TypeError);
    EXPECT_TRUE(tcp.connections().empty());
}

}  // namespace
}  // namespace ortane::testing
