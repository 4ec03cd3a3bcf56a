/*
 * Runs the desktop notification client against a fake notification server on the session bus.
 * Posts travel to the server as D-Bus calls, and button presses and closings come back as signals,
 * which end up in the response handler given at initialization. The client has to map its own
 * notification ids to the ids the server hands out, and much of what is checked here depends on
 * that mapping.
 */
#include "lib/core/notifications/freedesktop_notifications.h"

#include <gtest/gtest.h>

#include "lib/core/diagnostics/app_log.h"
#include "support/fake_notification_server.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

using testing::FakeNotificationServer;

// The id is the same for each notification built here, so a later post counts as an update of the
// earlier one while that is still shown.
DesktopNotification incoming(const QString& body, NotificationUrgency urgency) {
    return {.id = 1001,
            .title = QStringLiteral("Incoming Call"),
            .body = body,
            .payload = QStringLiteral("call-7"),
            .category = QStringLiteral("nembra.incoming-call"),
            .actions = {{QStringLiteral("answer"), QStringLiteral("Answer")},
                        {QStringLiteral("decline"), QStringLiteral("Decline")}},
            .urgency = urgency};
}

class FreedesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureCoreApplication();
        server = std::make_unique<FakeNotificationServer>();
        // Skipping in SetUp also skips the test body, so the tests never touch the client pointer
        // that is still null at this point.
        if (!server->isRunning()) {
            GTEST_SKIP() << "no session bus (run the tests through ./scripts/test)";
        }
        // The client is pointed at the fake server's own service name, so that the posts go there
        // and not to the notification service of the running desktop.
        notifications = std::make_unique<FreedesktopNotifications>(
            QDBusConnection::sessionBus(), log, QStringLiteral("Nembra"), server->service());
        testing::runTask(notifications->initialize(
            [this](const NotificationResponse& response) { responses.push_back(response); }));
    }

    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    // The log is built from the clock and the redactor, so both have to be declared before it.
    AppLog log{time, time, redactor, QString()};
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<FreedesktopNotifications> notifications;
    std::vector<NotificationResponse> responses;
};

TEST_F(FreedesktopNotificationsTest, PostsAndReplacesOneNotificationInPlace) {
    testing::runTask(notifications->post(incoming("Call from Ann", NotificationUrgency::critical)));
    testing::runTask(
        notifications->post(incoming("Call from Ann Lee", NotificationUrgency::normal)));
    ASSERT_EQ(server->notifications.size(), 2u);
    const auto& first = server->notifications[0];
    EXPECT_EQ(first.applicationName, "Nembra");
    // In the notification protocol 0 means that nothing is replaced and a new notification is
    // shown.
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.summary, "Incoming Call");
    EXPECT_EQ(first.body, "Call from Ann");
    // The protocol wants one flat list in which each action key is followed by its label.
    EXPECT_EQ(first.actions, QStringList({"answer", "Answer", "decline", "Decline"}));
    EXPECT_EQ(first.hints.value("category").toString(), "nembra.incoming-call");
    // The protocol numbers urgency as low 0, normal 1 and critical 2.
    EXPECT_EQ(first.hints.value("urgency").toInt(), 2);
    EXPECT_TRUE(first.hints.value("suppress-sound").toBool());
    // A timeout of 0 asks the server to keep the notification until it is closed, where -1 would
    // leave the time to the server.
    EXPECT_EQ(first.expireTimeout, 0);
    const auto& second = server->notifications[1];
    // The link between the two posts is the id the server gave out, not our 1001.
    EXPECT_EQ(second.replacesId, first.id);
    EXPECT_EQ(second.hints.value("urgency").toInt(), 1);

    testing::runTask(notifications->remove(1001));
    // Two posts under one id lead to a single close, since the second took the place of the first.
    EXPECT_EQ(server->closed, std::vector<quint32>{first.id});
    testing::runTask(notifications->remove(1001));  // nothing left to close
    EXPECT_EQ(server->closed.size(), 1u);
}

TEST_F(FreedesktopNotificationsTest, HandsBackTheActionWithItsPayload) {
    testing::runTask(notifications->post(incoming("Call from Ann", NotificationUrgency::critical)));
    const quint32 serverId = server->notifications[0].id;
    // The signals do not say which program a notification belongs to, so an id the client did not
    // receive from the server has to be ignored.
    server->emitActionInvoked(serverId + 50, "answer");  // someone else's notification
    server->emitActionInvoked(serverId, "decline");
    // "default" is the protocol's key for a click on the notification itself, which is why the
    // second response does not count as a button.
    server->emitActionInvoked(serverId, "default");
    ASSERT_TRUE(testing::processEventsUntil([&] { return responses.size() == 2; }));
    EXPECT_EQ(responses[0], (NotificationResponse{1001, "decline", "call-7"}));
    EXPECT_FALSE(responses[1].isActionButton());

    // Closed by the user: the next post is a new notification.
    server->emitNotificationClosed(serverId);
    // The condition cannot become true, so this only runs the event loop until its limit and gives
    // the close signal time to arrive.
    testing::processEventsUntil([] { return false; }, 100);
    testing::runTask(notifications->post(incoming("Call from Bo", NotificationUrgency::critical)));
    // If the closed notification were still remembered, this post would carry its server id
    // instead of 0.
    EXPECT_EQ(server->notifications.back().replacesId, 0u);
}

TEST_F(FreedesktopNotificationsTest, LogsTheServersCapabilitiesAndPassesFailuresOn) {
    // The permission request is carried out as a query for the server's capabilities, which are
    // then kept and logged.
    testing::runTask(notifications->requestPermission());
    EXPECT_EQ(server->capabilityRequests, 1);
    EXPECT_EQ(notifications->capabilities(), QStringList({"actions", "body"}));
    EXPECT_EQ(log.entries().back().message(), "Desktop notification capabilities: actions, body");

    // The D-Bus error reply to the next post has to leave the task as an exception, so that the
    // caller learns that nothing was shown.
    server->failNextNotify = "org.freedesktop.DBus.Error.Failed";
    EXPECT_THROW(
        testing::runTask(notifications->post(incoming("x", NotificationUrgency::critical))),
        std::runtime_error);
}

}  // namespace
}  // namespace nembra
