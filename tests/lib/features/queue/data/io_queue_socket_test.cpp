/*
 * Tests the real queue socket against a local fake server over TLS. Each test opens a socket with
 * a chosen list of certificate authorities, registers callbacks through listen, and then processes
 * events until frames or the end of the connection arrive. Covered are text exchange, the size
 * limit, certificate refusal, and closing from either side.
 */
#include "lib/features/queue/data/io_queue_socket.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "support/certificate_suite.h"
#include "support/fake_queue_event_server.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

class IoQueueSocketTest : public testing::CertificateSuite {
protected:
    void SetUp() override {
        CertificateSuite::SetUp();
        ASSERT_TRUE(server.listen());
    }

    // Runs the connect task to its end, so a caller gets a connected socket or the exception the
    // task threw.
    std::unique_ptr<QueueSocket> open(const QList<QSslCertificate>& authorities) {
        return testing::runTask(IoQueueSocket::connect(server.endpoint(), authorities));
    }

    testing::FakeQueueEventServer server{certificates->serverConfiguration()};
};

TEST_F(IoQueueSocketTest, ExchangesTextFramesWithoutASubProtocol) {
    std::unique_ptr<QueueSocket> socket = open(certificates->authority());
    QStringList frames;
    socket->listen({.text = [&](const QString& text) { frames.append(text); }});
    socket->send(R"({"action":"ping","request_id":"queue-1-1-ping"})");
    ASSERT_TRUE(testing::processEventsUntil([&] { return frames.size() == 1; }));
    EXPECT_EQ(QJsonDocument::fromJson(frames[0].toUtf8()).object().value("request_id"),
              "queue-1-1-ping");
    EXPECT_TRUE(server.requestedProtocols().isEmpty());

    server.push({{"action", "event"}});
    ASSERT_TRUE(testing::processEventsUntil([&] { return frames.size() == 2; }));
}

TEST_F(IoQueueSocketTest, AMessageAboveTheLimitEndsTheConnectionUnread) {
    std::unique_ptr<QueueSocket> socket = open(certificates->authority());
    QStringList frames;
    bool ended = false;
    socket->listen({.text = [&](const QString& text) { frames.append(text); },
                    .ended = [&] { ended = true; }});
    // The client may finish connecting before the server has registered the connection, so the
    // push waits until the server counts it as open.
    ASSERT_TRUE(testing::processEventsUntil([&] { return server.openCount() == 1; }));
    const auto limit = static_cast<qsizetype>(IoQueueSocket::kMaxMessageBytes);
    // The padding alone is as long as the limit, so the JSON around it puts the message above the
    // limit. It must end the connection without reaching the text callback.
    server.push({{"action", "event"}, {"pad", QString(limit, 'x')}});
    ASSERT_TRUE(testing::processEventsUntil([&] { return ended; }, 20'000));
    EXPECT_TRUE(frames.isEmpty());
}

TEST_F(IoQueueSocketTest, AServerOutsideTheTrustedAuthoritiesIsRefused) {
    // With an empty authority list nothing vouches for the server's certificate, so connecting
    // fails with an exception and yields no socket.
    EXPECT_THROW(open({}), std::runtime_error);
}

TEST_F(IoQueueSocketTest, ADroppedConnectionEndsTheStreamAndTheHandlerMayDropTheSocket) {
    std::unique_ptr<QueueSocket> socket = open(certificates->authority());
    bool ended = false;
    // The handler destroys the socket that is calling it, which the socket has to survive. The
    // flag is set first because the reset can destroy the handler and its captures too.
    socket->listen({.ended = [&] {
        ended = true;
        socket.reset();
    }});
    ASSERT_TRUE(testing::processEventsUntil([&] { return server.openCount() == 1; }));
    server.drop();
    ASSERT_TRUE(testing::processEventsUntil([&] { return ended; }));
    EXPECT_EQ(socket, nullptr);

    std::unique_ptr<QueueSocket> closed = open(certificates->authority());
    closed->close();
    EXPECT_THROW(closed->send("x"), std::runtime_error);
}

}  // namespace
}  // namespace nembra
