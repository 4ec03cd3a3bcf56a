/*
 * Drives a queue session manager through real encrypted connections: subscribing, following an
 * event, reconnecting after a drop, and giving up on a server that stays silent. Two kinds of
 * waiting alternate: processEventsUntil lets socket traffic arrive, while time.advance fires the
 * manager's deadlines and retry delays. A network step has to be awaited before the clock moves,
 * or a deadline could fire ahead of it.
 */
#include <gtest/gtest.h>

#include "lib/features/queue/application/queue_session_manager.h"
#include "lib/features/queue/data/io_queue_socket.h"
#include "queue_manager_fixture.h"
#include "support/fake_queue_event_server.h"
#include "support/test_certificates.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::kAccount;
using testing::kUser;

// The manager over real TLS sockets to the fake queue event service; only its timers are fake.
class QueueSessionOverTlsTest : public testing::QueueManagerTest {
public:
    static void SetUpTestSuite() { certificates = new testing::TestCertificates; }
    static void TearDownTestSuite() { delete certificates; }

protected:
    void SetUp() override {
        ASSERT_TRUE(certificates->ok());
        ASSERT_TRUE(server.listen());
        // Built here and not in a member initializer because the endpoint is read after the server
        // has started to listen.
        manager_ = std::make_unique<QueueSessionManager>(
            gateway,
            QueueSessionEnvironment{.endpoint = server.endpoint(),
                                    .connect = IoQueueSocket::factory(certificates->authority()),
                                    .clock = time,
                                    .timers = time,
                                    .random = [] { return 0.5; },
                                    .log = log,
                                    .journal = journal});
    }

    static inline testing::TestCertificates* certificates = nullptr;
    // The initializer dereferences certificates, which works because SetUpTestSuite runs before
    // the first fixture object is constructed.
    testing::FakeQueueEventServer server{certificates->serverConfiguration()};
    std::unique_ptr<QueueSessionManager> manager_;
    QueueSessionManager& live() { return *manager_; }
};

TEST_F(QueueSessionOverTlsTest, SubscribesFollowsEventsAndReconnectsAfterADrop) {
    live().start(kAccount, kUser);
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return live().state().connection == QueueConnection::live; }));
    ASSERT_TRUE(testing::processEventsUntil([&] { return server.received().size() >= 2; }));
    EXPECT_EQ(server.received()[0].value("action"), "subscribe");
    EXPECT_EQ(server.received()[1].value("action"), "ping");

    server.push(event("away"));
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return live().state().session.status == u"away"; }));

    server.drop();
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return live().state().connection == QueueConnection::reconnecting; }));
    // The retry waits on the fake clock, so the state stays at reconnecting until this advance;
    // the new connection then needs real socket events to become live.
    time.advance(1s);
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return live().state().connection == QueueConnection::live; }));
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(QueueSessionOverTlsTest, ASilentServerMissesTheConnectDeadline) {
    server.silent = true;
    live().start(kAccount, kUser);
    ASSERT_TRUE(testing::processEventsUntil([&] { return server.received().size() == 1; }));
    EXPECT_EQ(live().state().connection, QueueConnection::connecting);
    // The subscribe has arrived but has no reply, so the 10 s deadline covers the reply as well as
    // the opening of the socket. The state changes within advance, while the server notices the
    // close after further events.
    time.advance(10s);
    EXPECT_EQ(live().state().connection, QueueConnection::reconnecting);
    ASSERT_TRUE(testing::processEventsUntil([&] { return server.openCount() == 0; }));
}

}  // namespace
}  // namespace nembra
