/*
 * Builds a real MainWindow on a private bus, with a fake panel view and a recording log, and
 * checks what it connects. The tests play the library: they call the host's channels through
 * LibraryChannelEnd and read there what the host sent. Sleep enters at the fake logind and is
 * followed to the log and to the power channel. Destroying the window has to undo all of this.
 */
#include "host/main_window.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "fake_incoming_call_panel_view.h"
#include "host/default_link_handler.h"
#include "host/desktop_phone_link_inbox.h"
#include "host/incoming_call_panel_controller.h"
#include "lib/core/platform/channel_link.h"
#include "lib/core/platform/host_channel_names.h"
#include "library_channel_end.h"
#include "recording_host_log.h"
#include "support/fake_logind.h"
#include "support/fake_time.h"
#include "support/private_dbus_daemon.h"

namespace nembra::host {
namespace {

using nembra::testing::FakeIncomingCallPanelView;
using nembra::testing::LibraryChannelEnd;
using nembra::testing::processEventsUntil;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(logind.registered());
        // The link arrives before the window exists, so it is waiting when the window attaches the
        // inbox. The first test counts on that one pending entry.
        inbox->receive(QStringLiteral("tel:+15550100"));
        // One private daemon serves as both system and session bus, over separate connections, so
        // the window finds the fake logind where it looks for the real one. The panel's state
        // lives in the fixture and can still be read after the window is gone.
        window = std::make_unique<MainWindow>(MainWindow::Services{
            .hostChannels = link.host(),
            .inbox = *inbox,
            .log = log,
            .systemBus = bus.connect(QStringLiteral("system")),
            .sessionBus = bus.connect(QStringLiteral("session")),
            .makePanel =
                [this](QWindow&) { return std::make_unique<FakeIncomingCallPanelView>(panel); },
        });
    }

    // Waits for a whole log line, since QStringList::contains compares complete entries: a part of
    // a line does not match.
    bool logged(const QString& line) {
        return processEventsUntil([this, &line] { return log.lines.contains(line); }, 5000);
    }

    // The order of these members matters. `logind` needs `bus`, the inbox takes `time`, `log` and
    // `defaults`, and the channel ends need `link`. `window` is last, so it is destroyed first,
    // while everything it was given still exists.
    nembra::testing::PrivateDbusDaemon bus;
    nembra::testing::FakeLogind logind{bus.connect(QStringLiteral("fake-logind"))};
    nembra::testing::FakeTime time;
    nembra::testing::RecordingHostLog log;
    XdgDefaultLinkHandler defaults;
    ChannelLink link;
    std::shared_ptr<DesktopPhoneLinkInbox> inbox =
        std::make_shared<DesktopPhoneLinkInbox>(time, log, defaults);
    LibraryChannelEnd phoneLinks{link.library(), HostChannelNames::phoneLinks};
    LibraryChannelEnd power{link.library(), HostChannelNames::powerEvents};
    LibraryChannelEnd incomingCall{link.library(), HostChannelNames::incomingCallPanel};
    FakeIncomingCallPanelView::State panel;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, SetUpAttachesTheInboxAndOpensThePanelChannel) {
    // Lets what was sent during SetUp reach the library's end before its record is read.
    nembra::testing::settleChannels();
    EXPECT_EQ(phoneLinks.methods(), std::vector<QString>{"available"});
    EXPECT_EQ(phoneLinks.call(QStringLiteral("getPending")).value()->list()->size(), 1u);

    const ChannelValue::Map ringing = {{QStringLiteral("callId"), "c1"},
                                       {QStringLiteral("callerName"), "Ada"},
                                       {QStringLiteral("callerNumber"), "100"}};
    EXPECT_EQ(incomingCall.call(QStringLiteral("show"), ringing), MethodReply::success());
    EXPECT_TRUE(panel.visible);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The expected place comes from the same placement function, so this checks that the window
    // applies it to the primary screen's available area, not the numbers it yields.
    EXPECT_EQ(panel.lastPosition, IncomingCallPanelController::placement(screen));
    // No notification server on this bus: the settings line says so.
    EXPECT_TRUE(logged(
        QStringLiteral("[Notifications] unavailable: org.freedesktop.DBus.Error.ServiceUnknown")))
        << log.lines.join(QLatin1Char('\n')).toStdString();

    // The power channel is the host's to send on: the library's calls find no handler.
    LibraryChannelEnd fromLibrary(link.library(), HostChannelNames::powerEvents);
    EXPECT_TRUE(fromLibrary.call(QStringLiteral("willSleep")).isNotImplemented());
}

TEST_F(MainWindowTest, SleepAndWakeAreLoggedAndRelayedToTheLibrary) {
    // The count reaches 1 only after the window's relay has had its request answered, so the sleep
    // is not announced to a relay that is still starting.
    ASSERT_TRUE(processEventsUntil([this] { return logind.heldInhibitors() == 1; }));
    logind.emitPrepareForSleep(true);
    ASSERT_TRUE(logged(QStringLiteral("[Power] system will sleep")));
    logind.emitPrepareForSleep(false);
    ASSERT_TRUE(logged(QStringLiteral("[Power] system did wake")));
    // The log line and the channel message are separate results: seeing the first does not prove
    // that the second has arrived.
    nembra::testing::settleChannels();
    EXPECT_EQ(power.methods(), (std::vector<QString>{"willSleep", "didWake"}));
}

TEST_F(MainWindowTest, TearDownHidesThePanelAndStopsHandlingAndRelaying) {
    EXPECT_EQ(incomingCall.call(QStringLiteral("show"),
                                ChannelValue::Map{{QStringLiteral("callId"), "c1"},
                                                  {QStringLiteral("callerName"), "Ada"},
                                                  {QStringLiteral("callerNumber"), "100"}}),
              MethodReply::success());
    ASSERT_TRUE(panel.visible);
    ASSERT_TRUE(processEventsUntil([this] { return logind.heldInhibitors() == 1; }));
    window.reset();
    EXPECT_FALSE(panel.visible);
    // The same channel answered "show" with success above, so a missing handler here is the work
    // of the teardown.
    EXPECT_TRUE(incomingCall.call(QStringLiteral("dismiss")).isNotImplemented());
    // Its inhibitor went with it, and a later sleep reaches nobody.
    EXPECT_TRUE(processEventsUntil([this] { return logind.heldInhibitors() == 0; }));
    logind.emitPrepareForSleep(true);
    // The condition is never true, so this runs the event loop for the full 200 ms. A signal that
    // should have no effect gives nothing to wait for, only time in which it could have shown one.
    processEventsUntil([] { return false; }, 200);
    EXPECT_FALSE(log.lines.contains(QStringLiteral("[Power] system will sleep")));
    EXPECT_TRUE(power.received.empty());
}

}  // namespace
}  // namespace nembra::host
