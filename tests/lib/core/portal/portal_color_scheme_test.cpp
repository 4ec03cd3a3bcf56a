/*
 * Checks a colour-scheme reader against a fake settings portal on a private D-Bus daemon. The
 * preference is an optional bool: true for dark, false for light and no value when there is none.
 * The fake and the reader hold separate connections to the same bus, so the Qt loop has to be
 * pumped before a call or signal gets across.
 */
#include "lib/core/portal/portal_color_scheme.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/fake_settings_portal.h"
#include "support/private_dbus_daemon.h"
#include "support/qt_test_application.h"

namespace nembra {
namespace {

const QString kPortalName = QStringLiteral("org.nembra.test.Settings.p%1").arg(::getpid());

class PortalColorSchemeTest : public ::testing::Test {
protected:
    PortalColorSchemeTest() { testing::ensureCoreApplication(); }
    void SetUp() override { ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start"; }

    testing::PrivateDbusDaemon bus;
};

TEST_F(PortalColorSchemeTest, ReadsThePreferenceAndFollowsItsChanges) {
    testing::FakeSettingsPortal portal(bus.connect("portal"), kPortalName, 1);
    ASSERT_TRUE(portal.registered());
    PortalColorScheme scheme(bus.connect("reader"), portal.service());
    int changes = 0;
    QObject::connect(&scheme, &PortalColorScheme::changed, [&] { ++changes; });
    scheme.start();
    ASSERT_TRUE(testing::processEventsUntil([&] { return scheme.prefersDark().has_value(); }));
    EXPECT_EQ(scheme.prefersDark(), true);
    EXPECT_EQ(portal.reads(), 1);

    // The unrelated setting must not count: the first value and the switch to light make 2
    // changes, and a reaction to the other setting would make 3.
    portal.emitOtherSetting();
    portal.setColorScheme(2);
    ASSERT_TRUE(testing::processEventsUntil([&] { return scheme.prefersDark() == false; }));
    EXPECT_EQ(changes, 2);

    portal.setColorScheme(0);
    ASSERT_TRUE(testing::processEventsUntil([&] { return !scheme.prefersDark().has_value(); }));
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(portal.reads(), 1) << "changes come with the signal, not from reading again";
}

TEST_F(PortalColorSchemeTest, WithoutAPortalThereIsNoPreference) {
    PortalColorScheme scheme(bus.connect("alone"), kPortalName);
    int changes = 0;
    QObject::connect(&scheme, &PortalColorScheme::changed, [&] { ++changes; });
    scheme.start();
    // Nothing signals an absence, so the loop just gets 50 turns in which a wrong change could
    // arrive.
    for (int round = 0; round < 50; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_FALSE(scheme.prefersDark().has_value());
    EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace nembra
