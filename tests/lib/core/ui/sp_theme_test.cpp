#include "lib/core/ui/sp_theme.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "lib/core/ui/sp_window_frame.h"
#include "support/ui/fake_window_controls.h"

namespace nembra {
namespace {

QColor shown(SpTheme& theme, const char* name) {
    return theme.colors()->value(QString::fromLatin1(name)).value<QColor>();
}

TEST(SpThemeTest, StartsDarkAndPublishesEveryColour) {
    SpTheme theme;
    EXPECT_TRUE(theme.isDark());
    EXPECT_EQ(theme.colors()->count(), 24);
    EXPECT_EQ(shown(theme, "background"), QColor::fromRgba(0xFF0B1418));
    EXPECT_EQ(theme.shadow().size(), 2);
}

TEST(SpThemeTest, AChangeRunsThroughProgressAndEndsOnTheTarget) {
    SpTheme theme;
    QSignalSpy started(&theme, &SpTheme::transitionStarted);
    theme.changeTo(SpColors::light());
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(theme.progress(), 0);
    EXPECT_EQ(shown(theme, "background"), QColor::fromRgba(SpColors::dark().background));

    theme.setProgress(0.5);
    EXPECT_EQ(theme.palette(), SpColors::dark().lerp(&SpColors::light(), 0.5));
    theme.setProgress(1);
    EXPECT_EQ(theme.palette(), SpColors::light());
    EXPECT_FALSE(theme.isDark());

    theme.changeTo(SpColors::light());
    EXPECT_EQ(started.count(), 1) << "the goal is already the light palette";
}

TEST(SpThemeTest, ReducedMotionChangesAtOnce) {
    SpTheme theme(/*reducedMotion=*/true);
    QSignalSpy started(&theme, &SpTheme::transitionStarted);
    theme.changeTo(SpColors::light());
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(theme.palette(), SpColors::light());
}

TEST(SpThemeTest, MenuItemColoursKeepTheSelectedFillUnderThePointer) {
    SpTheme theme;
    const SpColors& dark = SpColors::dark();
    EXPECT_EQ(theme.menuItemBackground(true, true), QColor::fromRgba(dark.primarySoft));
    EXPECT_EQ(theme.menuItemBackground(false, true), QColor::fromRgba(dark.surface3));
    EXPECT_EQ(theme.menuItemBackground(false, false).alpha(), 0);
    EXPECT_EQ(theme.menuItemForeground(true), QColor::fromRgba(dark.primaryInk));
    EXPECT_EQ(theme.menuItemForeground(false), QColor::fromRgba(dark.text2));
}

TEST(SpThemeTest, IconsByName) {
    SpTheme theme;
    EXPECT_EQ(theme.icon("phone"), QString(QChar(0xe0cd)));
    EXPECT_TRUE(theme.icon("no-such-icon").isEmpty());
}

using testing::FakeWindowControls;

TEST(SpWindowFrameTest, MaximizeTogglesByTheWindowsCurrentState) {
    FakeWindowControls window;
    SpWindowFrame frame;
    frame.setControls(&window);
    frame.run("maximize");
    frame.run("maximize");
    window.maximized = true;
    frame.run("maximize");
    frame.run("close");
    frame.run("minimize");
    EXPECT_EQ(window.calls, QStringList({"maximize", "restore", "restore", "close", "minimize"}));
}

}  // namespace
}  // namespace nembra
