/*
 * Tests how a second program start passes its arguments to the running one over D-Bus, and which
 * direct bus calls the running one refuses. The service and its caller share this process but use
 * separate connections to a private daemon. Each call blocks on a worker thread while the test
 * thread runs the event loop that answers it. Accepted requests end up as texts in one list, whose
 * order the tests compare.
 */
#include "host/application_activation_service.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusReply>
#include <future>

#include "support/private_dbus_daemon.h"
#include "support/qt_test_application.h"

namespace nembra::host {
namespace {

using nembra::testing::processEventsUntil;

// Runs a blocking bus call on a thread of its own while this thread's loop serves the other
// end, which lives in the same process.
template <typename Work>
auto runBesideTheLoop(Work work) {
    // A blocking call on this thread would stop the loop that has to produce its reply, so it
    // would wait until its timeout.
    auto result = std::async(std::launch::async, std::move(work));
    processEventsUntil([&result] {
        return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    return result.get();
}

class ApplicationActivationServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        QObject::connect(&service, &ApplicationActivationService::activationRequested,
                         [this] { requests.append(QStringLiteral("activate")); });
        QObject::connect(
            &service, &ApplicationActivationService::linksOpened, [this](const QStringList& links) {
                requests.append(QStringLiteral("open ") + links.join(QLatin1Char(' ')));
            });
    }

    // A second launch with `arguments`, run beside the loop that serves the first.
    bool handOver(const QStringList& arguments) {
        const bool answer = runBesideTheLoop(
            [this, arguments] { return handOverToRunningInstance(secondLaunch, arguments); });
        // The condition never holds, so the loop runs for the full 50 and signals that come after
        // the reply still reach requests.
        processEventsUntil([] { return false; }, 50);
        return answer;
    }

    // Calls the running instance the way any other process on the bus could.
    QDBusMessage callDirectly(const QString& method, const QVariantList& arguments) {
        auto call = QDBusMessage::createMethodCall(
            QStringLiteral("com.nembra.Softphone"), QStringLiteral("/com/nembra/Softphone"),
            QStringLiteral("org.freedesktop.Application"), method);
        call.setArguments(arguments);
        return runBesideTheLoop(
            [this, call] { return secondLaunch.call(call, QDBus::Block, 5000); });
    }

    // Declared first because the service and the second connection are built from it, and so
    // destroyed after both.
    nembra::testing::PrivateDbusDaemon bus;
    ApplicationActivationService service{bus.connect(QStringLiteral("first"))};
    QDBusConnection secondLaunch = bus.connect(QStringLiteral("second"));
    QStringList requests;
};

TEST_F(ApplicationActivationServiceTest, ASecondLaunchHandsItsPhoneLinksToTheFirst) {
    EXPECT_FALSE(handOver({QStringLiteral("tel:+15550100")})) << "nobody runs yet";
    ASSERT_TRUE(service.publish());

    // The option and the web address are left out, while the upper-case CALLTO link is accepted
    // and passed on as written.
    EXPECT_TRUE(
        handOver({QStringLiteral("--verbose"), QStringLiteral("tel:+15550100"),
                  QStringLiteral("https://example.com/"), QStringLiteral("CALLTO://5550101")}));
    // With no phone link among the arguments, empty or mailto only, the hand-over still succeeds
    // and just asks for activation.
    EXPECT_TRUE(handOver({}));
    EXPECT_TRUE(handOver({QStringLiteral("mailto:someone@example.com")}));
    EXPECT_EQ(requests,
              (QStringList{"open tel:+15550100 CALLTO://5550101", "activate", "activate"}));
}

TEST_F(ApplicationActivationServiceTest, OnlyActivateAndOpenWithPhoneLinksAreAccepted) {
    ASSERT_TRUE(service.publish());
    struct Row {
        const char* name;
        const char* method;
        QVariantList arguments;
        QString error;  // empty: accepted
    };
    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    // One foreign link refuses the whole Open call: tel:1 next to a file link does not show up in
    // requests. An empty list is refused too, not treated as an activation.
    const std::vector<Row> rows = {
        {"a web link",
         "Open",
         {QStringList{QStringLiteral("https://example.com/")}, QVariantMap()},
         invalid},
        {"a phone link among others",
         "Open",
         {QStringList{QStringLiteral("tel:1"), QStringLiteral("file:///etc/passwd")},
          QVariantMap()},
         invalid},
        {"no links", "Open", {QStringList(), QVariantMap()}, invalid},
        {"an action",
         "ActivateAction",
         {QStringLiteral("quit"), QVariantList(), QVariantMap()},
         QStringLiteral("org.freedesktop.DBus.Error.NotSupported")},
        {"a phone link", "Open", {QStringList{QStringLiteral("tel:2")}, QVariantMap()}, {}},
        {"activate", "Activate", {QVariantMap()}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QDBusMessage reply = callDirectly(QString::fromLatin1(row.method), row.arguments);
        if (row.error.isEmpty()) {
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
                << reply.errorMessage().toStdString();
        } else {
            EXPECT_EQ(reply.errorName(), row.error);
        }
    }
    processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(requests, (QStringList{"open tel:2", "activate"}));
}

TEST_F(ApplicationActivationServiceTest, TheNameHasOneOwner) {
    ASSERT_TRUE(service.publish());
    // A connection of its own makes the rival a different bus client, so it competes for the name
    // already taken.
    ApplicationActivationService rival(bus.connect(QStringLiteral("rival")));
    EXPECT_FALSE(rival.publish());
    // No connection named none was opened in this test, so publish gets a disconnected one and has
    // to report failure.
    EXPECT_FALSE(ApplicationActivationService(QDBusConnection(QStringLiteral("none"))).publish());
}

}  // namespace
}  // namespace nembra::host
