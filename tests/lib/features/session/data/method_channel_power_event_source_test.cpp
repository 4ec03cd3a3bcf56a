/*
 * Checks the translation of host method calls into desktop power events over an in-memory link
 * between the two ends of a channel. The source handles calls between initialize() and dispose();
 * outside that span the host is told that the method is not implemented.
 */
#include "lib/features/session/data/method_channel_power_event_source.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <vector>

#include "lib/core/platform/channel_link.h"
#include "lib/core/platform/host_channel_names.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

void settle() {
    // Handling one event can post another, so several rounds are needed for a call and its reply
    // to get through.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::processEvents();
    }
}

class PowerEventSourceTest : public ::testing::Test {
protected:
    PowerEventSourceTest() { testing::ensureCoreApplication(); }

    // Returns the replies instead of asserting on them, so a test can also see that a call was
    // answered just once.
    std::vector<MethodReply> send(const QString& method) {
        std::vector<MethodReply> replies;
        host.invoke(method, {}, [&](const MethodReply& reply) { replies.push_back(reply); });
        settle();
        return replies;
    }

    ChannelLink link;
    MethodChannel host{link.host(), HostChannelNames::powerEvents};
    MethodChannelDesktopPowerEventSource source{link.library()};
    std::vector<DesktopPowerEvent> events;
};

TEST_F(PowerEventSourceTest, MapsTheHostsCallsToEvents) {
    testing::runTask(source.initialize());
    // Initialising twice must not deliver events twice; the exact list below would show doubled
    // entries.
    testing::runTask(source.initialize());
    auto subscription = source.subscribe([this](DesktopPowerEvent e) { events.push_back(e); });
    EXPECT_EQ(send("willSleep"), std::vector<MethodReply>{MethodReply::success()});
    send("didWake");
    // An unknown method adds no event and does not disturb the stream.
    send("somethingElse");
    EXPECT_EQ(events, (std::vector<DesktopPowerEvent>{DesktopPowerEvent::willSleep,
                                                      DesktopPowerEvent::didWake}));
}

TEST_F(PowerEventSourceTest, NothingArrivesBeforeInitializeOrAfterDispose) {
    auto subscription = source.subscribe([this](DesktopPowerEvent e) { events.push_back(e); });
    EXPECT_TRUE(send("didWake")[0].isNotImplemented());
    source.dispose();  // not initialised: nothing to do
    testing::runTask(source.initialize());
    source.dispose();
    EXPECT_TRUE(send("didWake")[0].isNotImplemented());
    EXPECT_TRUE(events.empty());
    subscription.reset();  // after the stream closed
}

}  // namespace
}  // namespace nembra
