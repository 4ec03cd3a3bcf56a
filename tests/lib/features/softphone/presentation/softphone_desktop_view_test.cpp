/*
 * Loads the desktop shell's QML over a real shell model and checks navigation, overlays, menus,
 * header layout and title bar buttons. Input goes in through clicks on named items, and results
 * are read from the items, the shell model or the commands the fakes recorded. Changes to the fake
 * session or calls reach the view after refresh() on the shell. Because the shell needs a theme
 * before the view that shows it can exist, each test first makes an empty view to supply one.
 */
#include <gtest/gtest.h>

#include "lib/core/ui/sp_window_frame.h"
#include "lib/features/softphone/presentation/desktop_shell_model.h"
#include "support/fake_time.h"
#include "support/ui/fake_desktop_session.h"
#include "support/ui/fake_window_controls.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::FakeDesktopCalls;
using testing::FakeDesktopSession;
using testing::FakeTime;
using testing::QmlView;

constexpr auto kShellUrl = "qrc:/Nembra/Softphone/SoftphoneDesktop.qml";

// The warning collector is a fixture member, so it exists before any view a test makes and covers
// the loading of each one.
class SoftphoneDesktopViewTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureGuiApplication(); }
    // Runs after the test body has returned and its views and shell are destroyed, so warnings
    // given while they are torn down fail the test as well.
    void TearDown() override {
        EXPECT_TRUE(warnings_.list().isEmpty()) << warnings_.list().join('\n').toStdString();
    }

    std::unique_ptr<DesktopShellModel> makeShell(QmlView& view) {
        return std::make_unique<DesktopShellModel>(
            DesktopShellModel::Services{.session = session,
                                        .calls = calls,
                                        .theme = view.theme(),
                                        .clock = time,
                                        .timers = time,
                                        .openUrl = [](const QUrl&) { return false; },
                                        .helpUrl = QUrl("https://support.example.com")});
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    testing::QmlWarnings warnings_;
    FakeDesktopSession session;
    FakeDesktopCalls calls;
    FakeTime time;
};

TEST_F(SoftphoneDesktopViewTest, SectionsOverlaysAndTheSidebar) {
    QmlView empty(testing::inlineQml("import QtQuick\nItem {}"));
    auto shell = makeShell(empty);
    // Set before refresh() and before the page is loaded, so the badge must be right from the
    // first display.
    session.unread = 3;
    shell->refresh();
    QmlView view(kShellUrl, {{"model", QVariant::fromValue(shell.get())}});
    settle();

    EXPECT_EQ(view.find("desktop-sidebar")->width(), 248);
    EXPECT_NE(view.find("home"), nullptr);
    EXPECT_TRUE(view.find("nav-voicemail-badge")->isVisible());
    EXPECT_FALSE(view.find("desktop-incoming-call-overlay")->isVisible());
    EXPECT_FALSE(view.find("call-error-banner")->isVisible());

    view.click("nav-contacts");
    settle();
    EXPECT_EQ(shell->section(), "contacts");
    EXPECT_NE(view.find("contacts"), nullptr);
    EXPECT_EQ(view.find("page-title")->property("text").toString(), "Contacts");

    // The call starts while the contacts page is open, so it appears as the background overlay.
    // Both fields are changed before a single refresh(), and the overlay and the error banner must
    // show together.
    calls.phase = CallPhase::active;
    calls.errorText = "The call could not be placed.";
    shell->refresh();
    settle();
    EXPECT_TRUE(view.find("desktop-background-call-overlay")->isVisible());
    EXPECT_TRUE(view.find("call-error-banner")->isVisible());
    EXPECT_EQ(view.find("call-error-banner")->y(), 58);
}

TEST_F(SoftphoneDesktopViewTest, SettingsMenuOpensFeatureCodes) {
    QmlView empty(testing::inlineQml("import QtQuick\nItem {}"));
    auto shell = makeShell(empty);
    QmlView view(kShellUrl, {{"model", QVariant::fromValue(shell.get())}});
    view.click("settings-menu-trigger");
    settle();
    ASSERT_NE(view.find("settings-menu-feature-codes"), nullptr);
    // Opening the menu has to move the keyboard focus onto this entry, not merely show it.
    EXPECT_TRUE(view.find("settings-menu-feature-codes")->hasActiveFocus());
    view.click("settings-menu-feature-codes");
    settle();
    EXPECT_EQ(shell->section(), "feature-codes");
    EXPECT_EQ(view.find("page-title")->property("text").toString(), "Feature Codes");
}

TEST_F(SoftphoneDesktopViewTest, AccountMenuSignsOut) {
    QmlView empty(testing::inlineQml("import QtQuick\nItem {}"));
    auto shell = makeShell(empty);
    QmlView view(kShellUrl, {{"model", QVariant::fromValue(shell.get())}});
    view.click("profile-menu-trigger");
    settle();
    view.click("profile-menu-sign-out");
    settle();
    EXPECT_EQ(session.commands, QStringList({"signOut"}));
    // Once sign-out has been requested the trigger is disabled, so the menu cannot be used to ask
    // for it again.
    EXPECT_FALSE(view.find("profile-menu-trigger")->isEnabled());
}

TEST_F(SoftphoneDesktopViewTest, HeaderPutsTheDialInputOnItsOwnLineBelow880) {
    QmlView empty(testing::inlineQml("import QtQuick\nItem {}"));
    auto shell = makeShell(empty);
    // The header's width is the window's less the 248 wide sidebar.
    QmlView narrow(kShellUrl, {{"model", QVariant::fromValue(shell.get())}}, {248 + 879, 700});
    settle();
    EXPECT_TRUE(narrow.find("desktop-page-header")->property("narrow").toBool());
    EXPECT_GT(narrow.find("page-dial-input")->y(), narrow.find("page-title-block")->y());
    // Both views show the same shell model, so the width is the one thing that differs between
    // them.
    QmlView wide(kShellUrl, {{"model", QVariant::fromValue(shell.get())}}, {248 + 880, 700});
    settle();
    EXPECT_FALSE(wide.find("desktop-page-header")->property("narrow").toBool());
    EXPECT_EQ(wide.find("page-dial-input")->y(), wide.find("page-title-block")->y());
}

TEST_F(SoftphoneDesktopViewTest, TitleBarButtonsAndDoubleClick) {
    QmlView empty(testing::inlineQml("import QtQuick\nItem {}"));
    auto shell = makeShell(empty);
    QmlView view(kShellUrl, {{"model", QVariant::fromValue(shell.get())}});
    testing::FakeWindowControls window;
    // The window frame belongs to the view's QML engine, so the fake controls are installed after
    // the view is made.
    windowFrameOf(*view.view().engine()).setControls(&window);
    view.click("window-maximize");
    // The maximize button toggles: the first click maximizes and the second restores. The double
    // click on the title bar then finds a restored window and maximizes it again.
    view.click("window-maximize");
    view.doubleClick("title-bar-drag-area");
    view.click("window-minimize");
    view.click("window-close");
    EXPECT_EQ(window.calls, QStringList({"maximize", "restore", "maximize", "minimize", "close"}));
    // `window` is declared after the view and is destroyed first, so the frame must let go of the
    // pointer before the test ends.
    windowFrameOf(*view.view().engine()).setControls(nullptr);
}

}  // namespace
}  // namespace nembra
