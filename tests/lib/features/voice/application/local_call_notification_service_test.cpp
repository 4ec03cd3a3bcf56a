/*
 * Checks the incoming call service between its two displays: the host's call panel, reached over a
 * method channel, and a desktop notification, sent over D-Bus to a fake server. Showing a call
 * goes to the panel first and then to the notification, and button presses from either come back
 * as one stream of actions. The real freedesktop client is used, wrapped so that its preparation
 * can fail. Requests run in turn, so a test can start one and overtake it with another before
 * awaiting both. After dispose() the service takes no more requests and reports no more actions.
 */
#include "lib/features/voice/application/local_call_notification_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/notifications/freedesktop_notifications.h"
#include "lib/core/platform/channel_link.h"
#include "lib/core/platform/host_channel_names.h"
#include "support/fake_notification_server.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

using testing::FakeNotificationServer;

// The condition is never true, so events run for the whole wait. Used before checking that
// something did not happen, as there is no event to wait for.
void settle() {
    testing::processEventsUntil([] { return false; }, 30);
}

// The real freedesktop client, whose preparation can be made to fail once.
class FlakyNotifications final : public DesktopNotifications {
public:
    explicit FlakyNotifications(DesktopNotifications& real) : real_(real) {}

    int initializations = 0;
    bool failNextInitialization = false;

    QCoro::Task<> initialize(ResponseHandler onResponse) override {
        // Failed attempts are counted too, which is how a test sees that preparation was tried
        // again.
        ++initializations;
        // Reading the flag also clears it, so only one attempt fails. The exception is thrown
        // inside the coroutine and therefore reaches whoever awaits the task.
        if (std::exchange(failNextInitialization, false)) {
            throw std::runtime_error("no notification service yet");
        }
        co_await real_.initialize(std::move(onResponse));
    }
    QCoro::Task<> requestPermission() override { return real_.requestPermission(); }
    QCoro::Task<> post(DesktopNotification notification) override {
        return real_.post(std::move(notification));
    }
    QCoro::Task<> remove(quint32 id) override { return real_.remove(id); }

private:
    DesktopNotifications& real_;
};

// Builds the whole chain for each test: fake server, freedesktop client, flaky wrapper, service.
// The panel object plays the host at the other end of the same channel link. Tests read the
// recorded panel calls, the server's notifications and the collected actions.
class LocalCallNotificationServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureCoreApplication();
        server = std::make_unique<FakeNotificationServer>();
        if (!server->isRunning()) {
            // Skipping in SetUp also keeps the test body from running, so the bodies may use
            // server and service without checking them.
            GTEST_SKIP() << "no session bus (run the tests through ./scripts/test)";
        }
        // The client is pointed at the fake server's own bus name.
        freedesktop = std::make_unique<FreedesktopNotifications>(
            QDBusConnection::sessionBus(), log, QStringLiteral("Nembra"), server->service());
        flaky = std::make_unique<FlakyNotifications>(*freedesktop);
        service = std::make_unique<LocalCallNotificationService>(log, *flaky, link.library());
        subscription = service->addActionListener(
            [this](const CallNotificationAction& action) { actions.push_back(action); });
        panel.setHandler([this](const MethodCall& call, const MethodResponder& responder) {
            // Recorded before the outcome is chosen, so a call that is answered with an error is
            // listed as well.
            panelCalls.push_back(call);
            // Stays in force for every call of that method until a test changes panelError.
            if (panelError && call.method == *panelError) {
                responder.error("invalid_arguments", "Incoming call details are incomplete.");
            } else {
                responder.success();
            }
        });
    }

    std::vector<QString> panelMethods() const {
        std::vector<QString> methods;
        for (const auto& call : panelCalls) {
            methods.push_back(call.method);
        }
        return methods;
    }
    // The host pressing a panel button.
    std::optional<MethodReply> pressPanel(const QString& method, ChannelValue argument) {
        // Stays empty if no reply arrives in time, so callers assert on it before reading it.
        std::optional<MethodReply> reply;
        panel.invoke(method, std::move(argument), [&](const MethodReply& r) { reply = r; });
        testing::processEventsUntil([&] { return reply.has_value(); }, 2000);
        return reply;
    }

    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    ChannelLink link;
    MethodChannel panel{link.host(), HostChannelNames::incomingCallPanel};
    std::vector<MethodCall> panelCalls;
    std::optional<QString> panelError;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<FreedesktopNotifications> freedesktop;
    std::unique_ptr<FlakyNotifications> flaky;
    // Declared after the wrapper, client, server and link it works with, so that it is destroyed
    // before them.
    std::unique_ptr<LocalCallNotificationService> service;
    ListenerSubscription subscription;
    std::vector<CallNotificationAction> actions;
};

TEST_F(LocalCallNotificationServiceTest, ShowsThePanelThenTheNotificationAndUpdatesBothQuietly) {
    testing::runTask(service->initialize());
    EXPECT_EQ(server->capabilityRequests, 1);
    testing::runTask(service->showIncomingCall("call-1", "  Ann Lee ", " 201 "));
    testing::runTask(service->updateIncomingCall("call-1", "Ann Lee (Sales)", " 201 "));
    // "call-9" is not the call on show, so this update must reach neither display; both counts
    // below stay at two.
    testing::runTask(service->updateIncomingCall("call-9", "Someone else", "1"));

    ASSERT_EQ(panelCalls.size(), 2u);
    EXPECT_EQ(panelCalls[0].method, "show");
    EXPECT_EQ(panelCalls[0].argument,
              (ChannelValue::Map{
                  {"callId", "call-1"}, {"callerName", "Ann Lee"}, {"callerNumber", "201"}}));
    EXPECT_EQ(panelCalls[1].method, "updateIdentity");
    // An update hands the number to the panel as given, spaces included, while show trims it. The
    // notification body is trimmed in both cases.
    EXPECT_EQ(*panelCalls[1].argument.find("callerNumber")->text(), " 201 ");

    ASSERT_EQ(server->notifications.size(), 2u);
    const auto& first = server->notifications[0];
    EXPECT_EQ(first.summary, "Incoming Call");
    EXPECT_EQ(first.body, "Call from Ann Lee\n201");
    EXPECT_EQ(first.hints.value("category").toString(), "nembra.incoming-call");
    // 2 is critical and 1, on the update, is normal.
    EXPECT_EQ(first.hints.value("urgency").toInt(), 2);
    EXPECT_EQ(first.actions, QStringList({"nembra.incoming-call.answer", "Answer",
                                          "nembra.incoming-call.decline", "Decline"}));
    const auto& update = server->notifications[1];
    // The update names the id the server gave the first notification, so it replaces that one
    // instead of adding another.
    EXPECT_EQ(update.replacesId, first.id);
    EXPECT_EQ(update.body, "Call from Ann Lee (Sales)\n201");
    EXPECT_EQ(update.hints.value("urgency").toInt(), 1);
    EXPECT_EQ(server->capabilityRequests, 1);  // asked once only
}

TEST_F(LocalCallNotificationServiceTest, ABlankNameShowsUnknownAndAnEmptyNumberOneLine) {
    // There is no initialize() call here: showing a call prepares the service when that has not
    // happened yet.
    testing::runTask(service->showIncomingCall("call-1", "   ", ""));
    EXPECT_EQ(*panelCalls.at(0).argument.find("callerName")->text(), "Unknown");
    // The panel still receives the empty number as a field, whereas the notification leaves out
    // its line.
    EXPECT_EQ(*panelCalls.at(0).argument.find("callerNumber")->text(), "");
    EXPECT_EQ(server->notifications.at(0).body, "Call from Unknown");
}

TEST_F(LocalCallNotificationServiceTest, AShowDismissedBeforeItsTurnShowsNothing) {
    // Neither task is awaited yet, so the dismiss is requested before the show has had its turn.
    // The show then finishes without an error and without touching the panel or the server.
    auto show = service->showIncomingCall("call-1", "Ann", "201");
    auto dismiss = service->dismissIncomingCall();
    testing::runTask(std::move(show));
    testing::runTask(std::move(dismiss));
    EXPECT_EQ(panelMethods(), std::vector<QString>{"dismiss"});
    EXPECT_TRUE(server->notifications.empty());
}

TEST_F(LocalCallNotificationServiceTest, DismissHidesThePanelAndClosesTheNotification) {
    testing::runTask(service->showIncomingCall("call-1", "Ann", "201"));
    testing::runTask(service->dismissIncomingCall());
    EXPECT_EQ(panelMethods(), (std::vector<QString>{"show", "dismiss"}));
    // The id closed is the one the server handed out when the notification was posted.
    EXPECT_EQ(server->closed, std::vector<quint32>{server->notifications.at(0).id});
}

TEST_F(LocalCallNotificationServiceTest, APanelErrorPostsNoNotificationButLaterStepsRun) {
    panelError = "show";
    // The panel comes first, so its error ends the show before a notification is posted.
    EXPECT_THROW(testing::runTask(service->showIncomingCall("call-1", "Ann", "201")),
                 std::runtime_error);
    EXPECT_TRUE(server->notifications.empty());
    // One failed request must not block those queued after it, and the panel is told to dismiss
    // even though its show failed.
    testing::runTask(service->dismissIncomingCall());
    EXPECT_EQ(panelMethods(), (std::vector<QString>{"show", "dismiss"}));
}

TEST_F(LocalCallNotificationServiceTest, PanelButtonsBecomeActionsAndAreAlwaysAnswered) {
    // Before the handler is installed nothing listens on the library side.
    testing::runTask(service->initialize());
    // Only the first two presses are usable. The others have a blank, absent or numeric call id,
    // an argument that is no map, or an unknown method.
    const struct {
        const char* method;
        ChannelValue argument;
        std::optional<CallNotificationActionType> action;
    } calls[] = {
        {"answer", ChannelValue::Map{{"callId", " call-1 "}}, CallNotificationActionType::answer},
        {"decline", ChannelValue::Map{{"callId", "call-2"}}, CallNotificationActionType::decline},
        {"answer", ChannelValue::Map{{"callId", "   "}}, std::nullopt},
        {"answer", ChannelValue::Map{}, std::nullopt},
        {"answer", ChannelValue::Map{{"callId", 7}}, std::nullopt},
        {"decline", "call-3", std::nullopt},
        {"hangUp", ChannelValue::Map{{"callId", "call-4"}}, std::nullopt},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.method + call.argument.debugText().toStdString());
        const auto before = actions.size();
        const auto reply = pressPanel(call.method, call.argument);
        ASSERT_TRUE(reply);
        // The host gets a success reply for unusable presses too; such a press only produces no
        // action.
        EXPECT_EQ(*reply, MethodReply::success());
        ASSERT_EQ(actions.size(), before + (call.action ? 1 : 0));
        if (call.action) {
            EXPECT_EQ(actions.back().type(), *call.action);
        }
    }
    EXPECT_EQ(actions[0].callId(), "call-1");
}

TEST_F(LocalCallNotificationServiceTest, NotificationButtonsBecomeActionsAndClicksDoNot) {
    testing::runTask(service->showIncomingCall("call-B", "Bo", "202"));
    const quint32 id = server->notifications.at(0).id;
    // "default" stands for a click on the notification itself. It is sent before the decline, so
    // once the decline has arrived the click has had its chance to produce an action.
    server->emitActionInvoked(id, "default");
    server->emitActionInvoked(id, "nembra.incoming-call.decline");
    ASSERT_TRUE(testing::processEventsUntil([&] { return !actions.empty(); }));
    // Leaves time for an unwanted second action before the count is checked.
    settle();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].type(), CallNotificationActionType::decline);
    EXPECT_EQ(actions[0].callId(), "call-B");
}

// A caller's display name is whatever the INVITE said: a server that renders markup shows it
// as text, and only Answer brings the window forward.
TEST_F(LocalCallNotificationServiceTest, TheCallersNameIsTextToAMarkupServerAndAnswerComesForward) {
    // Must be set before the first show, because the client asks the server for its capabilities
    // once, while preparing.
    server->capabilities << QStringLiteral("body-markup");
    int broughtForward = 0;
    freedesktop->setBringForward([&] { ++broughtForward; });
    testing::runTask(
        service->showIncomingCall("call-1", "AT&T <a href=\"x\"><img src=\"y\"/></a>", "201"));
    ASSERT_EQ(server->notifications.size(), 1u);
    // The ampersand and angle brackets are escaped, while the double quotes stay as they are.
    EXPECT_EQ(server->notifications[0].body,
              "Call from AT&amp;T &lt;a href=\"x\"&gt;&lt;img src=\"y\"/&gt;&lt;/a&gt;\n201");

    const quint32 id = server->notifications[0].id;
    server->emitActionInvoked(id, "nembra.incoming-call.decline");
    ASSERT_TRUE(testing::processEventsUntil([&] { return actions.size() == 1; }));
    // Declining is done without showing the window; the count only rises with the answer below.
    EXPECT_EQ(broughtForward, 0);
    server->emitActionInvoked(id, "nembra.incoming-call.answer");
    ASSERT_TRUE(testing::processEventsUntil([&] { return actions.size() == 2; }));
    EXPECT_EQ(broughtForward, 1);
    EXPECT_EQ(actions[1].type(), CallNotificationActionType::answer);
}

TEST_F(LocalCallNotificationServiceTest, APlainTextServerGetsTheNameUnchanged) {
    testing::runTask(service->showIncomingCall("call-1", "AT&T <b>", "201"));
    ASSERT_EQ(server->notifications.size(), 1u);
    // A server that did not announce body-markup would show escapes literally, so nothing is
    // escaped for it.
    EXPECT_EQ(server->notifications[0].body, "Call from AT&T <b>\n201");
}

// When the panel's dismiss fails, the notification stays on screen after the service is gone;
// pressing its buttons then reaches nothing of the service.
TEST_F(LocalCallNotificationServiceTest, ANotificationLeftOnScreenNeverCallsAGoneService) {
    testing::runTask(service->showIncomingCall("call-1", "Ann", "201"));
    panelError = QStringLiteral("dismiss");
    // The panel's error comes out of dispose(), and the notification is not closed, which the next
    // check confirms before the test goes on.
    EXPECT_THROW(testing::runTask(service->dispose()), std::runtime_error);
    ASSERT_TRUE(server->closed.empty());
    subscription.reset();
    // The freedesktop client outlives the service here, so the button press still reaches the
    // client and must not be passed on to the destroyed service.
    service.reset();
    server->emitActionInvoked(server->notifications.at(0).id, "nembra.incoming-call.answer");
    settle();
    EXPECT_TRUE(actions.empty());
}

TEST_F(LocalCallNotificationServiceTest, AFailedInitialisationFailsThatShowAndIsTriedAgain) {
    flaky->failNextInitialization = true;
    EXPECT_THROW(testing::runTask(service->showIncomingCall("call-1", "Ann", "201")),
                 std::runtime_error);
    EXPECT_EQ(log.entries().back().operation(),
              QStringLiteral("local_call_notification_service._ensureInitialized"));
    // Preparation comes before the panel, so a failure there leaves nothing on screen.
    EXPECT_TRUE(panelCalls.empty());
    testing::runTask(service->showIncomingCall("call-2", "Bo", "202"));
    // The failure is not remembered: the next show prepares again, which makes two attempts, and
    // then succeeds.
    EXPECT_EQ(flaky->initializations, 2);
    EXPECT_EQ(server->notifications.size(), 1u);
}

TEST_F(LocalCallNotificationServiceTest, DisposeDismissesOnceAndThenIgnoresEverything) {
    testing::runTask(service->showIncomingCall("call-1", "Ann", "201"));
    testing::runTask(service->dispose());
    EXPECT_EQ(panelMethods(), (std::vector<QString>{"show", "dismiss"}));
    EXPECT_EQ(server->closed.size(), 1u);

    // After the first dispose, these requests complete without an error and without effect, so
    // callers need not check whether the service is still in use.
    testing::runTask(service->dispose());
    testing::runTask(service->showIncomingCall("call-2", "Bo", "202"));
    testing::runTask(service->dismissIncomingCall());
    EXPECT_EQ(panelCalls.size(), 2u);
    EXPECT_EQ(server->notifications.size(), 1u);
    // The panel handler is gone and the action stream is closed.
    const auto reply = pressPanel("answer", ChannelValue::Map{{"callId", "call-1"}});
    ASSERT_TRUE(reply);
    // The channel itself still answers, but with "not implemented" instead of the success an
    // installed handler gives.
    EXPECT_TRUE(reply->isNotImplemented());
    EXPECT_TRUE(actions.empty());
    bool added = false;
    // The subscription is held in a variable, so the listener staying silent is not due to its
    // having been dropped.
    auto late = service->addActionListener([&](const auto&) { added = true; });
    server->emitActionInvoked(server->notifications.at(0).id, "nembra.incoming-call.answer");
    settle();
    EXPECT_FALSE(added);
}

}  // namespace
}  // namespace nembra
