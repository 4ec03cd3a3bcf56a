/*
 * Tests how the theme moves from one palette to another and how the custom window frame passes
 * button presses to the window. A change sets a goal and announces a transition; whoever sets the
 * progress then moves the published colours towards it, unless reduced motion makes the change
 * immediate. The request for reduced motion comes from an environment variable or from stored
 * troubleshooting settings. The frame tests use fake window controls that record the calls.
 */
#include "lib/core/ui/sp_theme.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/core/ui/sp_window_frame.h"
#include "support/fake_time.h"
#include "support/ui/fake_window_controls.h"

namespace nembra {
namespace {

// Reads a colour by name from the published map, the way a binding would, and not from the palette
// behind it.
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
    // Announcing the change does not alter the colours yet: progress is 0 and the background is
    // still the dark one until progress is set.
    theme.changeTo(SpColors::light());
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(theme.progress(), 0);
    EXPECT_EQ(shown(theme, "background"), QColor::fromRgba(SpColors::dark().background));

    theme.setProgress(0.5);
    EXPECT_EQ(theme.palette(), SpColors::dark().lerp(&SpColors::light(), 0.5));
    theme.setProgress(1);
    EXPECT_EQ(theme.palette(), SpColors::light());
    EXPECT_FALSE(theme.isDark());

    // Asking for the palette that is already the goal starts no second transition, so the count
    // stays at 1.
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

TEST(SpThemeTest, ReducedMotionIsAskedByTheEnvironmentOrTheTroubleshootingSettings) {
    // The variable belongs to the whole process, so its old value is kept and put back at the end
    // for the tests that follow.
    const QByteArray before = qgetenv("NEMBRA_REDUCED_MOTION");
    qunsetenv("NEMBRA_REDUCED_MOTION");
    QTemporaryDir appData;
    // The settings file has to be in place and closed before the log starts, because its reduced
    // motion entry is what the request below reads through the log.
    const QString folder = appData.path() + "/diagnostics/troubleshooting";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile settings(folder + "/settings.json");
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"enabled":false,"level":"info","reducedMotion":true})");
    settings.close();
    testing::FakeTime time;
    LogRedactor redactor(AppLog::newSessionId());
    AppLog asking(time, time, redactor, appData.path());
    asking.start();
    // An empty folder leaves this log without stored settings, so it serves as the case that asks
    // for nothing.
    AppLog memoryOnly(time, time, redactor, QString());
    memoryOnly.start();

    EXPECT_FALSE(SpTheme::reducedMotionRequested());
    EXPECT_FALSE(SpTheme::reducedMotionRequested(&memoryOnly));
    EXPECT_TRUE(SpTheme::reducedMotionRequested(&asking));
    qputenv("NEMBRA_REDUCED_MOTION", "1");
    // The same log gave false above; the environment variable alone now turns the answer to true.
    EXPECT_TRUE(SpTheme::reducedMotionRequested(&memoryOnly));

    SpTheme theme;
    QSignalSpy changed(&theme, &SpTheme::reducedMotionChanged);
    theme.setReducedMotion(SpTheme::reducedMotionRequested(&asking));
    EXPECT_TRUE(theme.reducedMotion());
    EXPECT_EQ(changed.count(), 1);
    // A null array means the variable was not set at all, which is different from being set to an
    // empty text.
    if (before.isNull()) {
        qunsetenv("NEMBRA_REDUCED_MOTION");
    } else {
        qputenv("NEMBRA_REDUCED_MOTION", before);
    }
}

TEST(SpThemeTest, NamedColoursFollowThePaletteOnShow) {
    SpTheme theme;
    EXPECT_EQ(theme.color("coralInk"), QColor::fromRgba(SpColors::dark().coralInk));
    theme.setPalette(SpColors::light());
    EXPECT_EQ(theme.color("coralInk"), QColor::fromRgba(SpColors::light().coralInk));
    // An unknown name gives an invalid colour, not a default one.
    EXPECT_FALSE(theme.color("no-such-colour").isValid());
}

TEST(SpThemeTest, MenuItemColoursKeepTheSelectedFillUnderThePointer) {
    SpTheme theme;
    const SpColors& dark = SpColors::dark();
    // Selection wins over hover: a selected item under the pointer keeps primarySoft, while an
    // unselected one gets surface3 only when hovered and is otherwise transparent.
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
    // The window is maximized from outside, without the frame being told. The next press gives
    // "restore", which shows that the frame asks the window and does not count its own presses.
    window.maximized = true;
    frame.run("maximize");
    frame.run("close");
    frame.run("minimize");
    EXPECT_EQ(window.calls, QStringList({"maximize", "restore", "restore", "close", "minimize"}));
}

TEST(SpWindowFrameTest, TheButtonsStandAsOnALinuxDesktopWithIcons) {
    QStringList keys;
    QStringList icons;
    for (const QVariant& button : SpWindowFrame::buttons()) {
        keys.append(button.toMap().value("key").toString());
        icons.append(button.toMap().value("icon").toString());
    }
    EXPECT_EQ(keys, QStringList({"minimize", "maximize", "close"}));
    SpTheme theme;
    for (const QString& icon : icons) {
        // An unknown icon name yields an empty text, so this catches a button whose icon is
        // missing from the theme.
        EXPECT_FALSE(theme.icon(icon).isEmpty()) << qPrintable(icon);
    }
}

}  // namespace
}  // namespace nembra
