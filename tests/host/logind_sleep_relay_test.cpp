/*
 * Puts the sleep relay and a fake logind on a private message bus, each with its own connection,
 * and follows the relay's inhibitor through a sleep and a wake. What the relay emits is collected
 * in `events`, in order, and what it asks of logind is read from the fake. Signals and replies
 * cross the bus, so the tests wait with processEventsUntil before they check a result.
 */
#include "host/logind_sleep_relay.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QStringList>

#include "support/fake_logind.h"
#include "support/private_dbus_daemon.h"
#include "support/qt_test_application.h"

namespace nembra::host {
namespace {

using nembra::testing::processEventsUntil;

class LogindSleepRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(logind.registered());
        QObject::connect(&relay, &LogindSleepRelay::willSleep, [this] {
            // The system must still be held back while the sleep is handled.
            events.append(
                QStringLiteral("willSleep, inhibitors held: %1").arg(logind.heldInhibitors()));
        });
        QObject::connect(&relay, &LogindSleepRelay::didWake,
                         [this] { events.append(QStringLiteral("didWake")); });
    }

    // The bus comes first because the initialisers of `logind` and `relay` connect to it, and it
    // is destroyed after both.
    nembra::testing::PrivateDbusDaemon bus;
    nembra::testing::FakeLogind logind{bus.connect(QStringLiteral("fake-logind"))};
    LogindSleepRelay relay{bus.connect(QStringLiteral("relay"))};
    QStringList events;
};

TEST_F(LogindSleepRelayTest, HoldsADelayInhibitorThatIsLetGoForSleepAndTakenAgainAfter) {
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(processEventsUntil([this] { return relay.holdsInhibitor(); }));
    EXPECT_EQ(logind.heldInhibitors(), 1);
    ASSERT_EQ(logind.inhibitCalls().size(), 1);
    EXPECT_EQ(logind.inhibitCalls()[0],
              QStringLiteral("sleep|Nembra|Telling the phone service that the computer goes to "
                             "sleep|delay"));

    logind.emitPrepareForSleep(true);
    ASSERT_TRUE(processEventsUntil([this] { return logind.heldInhibitors() == 0; }));
    // The count was read inside the handler, so the 1 shows that the inhibitor was still held when
    // willSleep was emitted, though none is held by now.
    EXPECT_EQ(events, QStringList{"willSleep, inhibitors held: 1"});
    EXPECT_FALSE(relay.holdsInhibitor());

    logind.emitPrepareForSleep(false);
    ASSERT_TRUE(processEventsUntil([this] { return relay.holdsInhibitor(); }));
    EXPECT_EQ(logind.heldInhibitors(), 1);
    EXPECT_EQ(events, (QStringList{"willSleep, inhibitors held: 1", "didWake"}));
    EXPECT_EQ(logind.inhibitCalls().size(), 2);
}

TEST_F(LogindSleepRelayTest, ASleepWhileTheInhibitorIsOnItsWayEndsWithOneHeldAfterTheWake) {
    ASSERT_TRUE(relay.start());
    // The test does not wait for the inhibitor after start(), so the sleep and the wake can both
    // come before the first request is answered.
    logind.emitPrepareForSleep(true);
    logind.emitPrepareForSleep(false);
    // holdsInhibitor() alone could be true for the first request. Two requests with one inhibitor
    // held mean that the first was let go and not leaked.
    ASSERT_TRUE(processEventsUntil([this] {
        return relay.holdsInhibitor() && logind.inhibitCalls().size() == 2 &&
               logind.heldInhibitors() == 1;
    })) << logind.inhibitCalls().size()
        << " requests, " << logind.heldInhibitors() << " held";
    EXPECT_EQ(events.size(), 2);
}

TEST_F(LogindSleepRelayTest, PrepareForSleepFromAnotherObjectIsIgnored) {
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(processEventsUntil([this] { return relay.holdsInhibitor(); }));
    QDBusConnection other = bus.connect(QStringLiteral("impostor"));
    auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                             QStringLiteral("PrepareForSleep"));
    signal << true;
    other.send(signal);
    // A round trip on the same connection: the bus has routed the signal before it answers.
    other.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    // This signal from the real logind marks the end of the wait. The foreign one was routed
    // before it, so had the relay accepted that, willSleep would stand ahead of didWake in
    // `events`.
    logind.emitPrepareForSleep(false);
    ASSERT_TRUE(processEventsUntil([this] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList{"didWake"});
}

TEST(LogindSleepRelay, WithoutABusItDoesNothing) {
    nembra::testing::ensureCoreApplication();
    // QDBusConnection with a name nobody has connected gives a disconnected connection, which
    // start() has to report as false.
    LogindSleepRelay relay(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_FALSE(relay.start());
}

}  // namespace
}  // namespace nembra::host
