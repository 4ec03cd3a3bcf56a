/*
 * Tests that closing the window only hides it, that the exact Ctrl+Q combination calls the quit
 * callback, and that a launch shows the window activated.
 */
#include "host/desktop_host.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>

#include "host/main_window.h"

namespace nembra::host {
namespace {

TEST(DesktopHost, ClosingTheWindowKeepsTheProgramAndCtrlQQuitsIt) {
    int quits = 0;
    DesktopHost host([&quits] { ++quits; });
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    QQuickView& view = host.window().view();
    view.show();
    view.close();
    EXPECT_FALSE(view.isVisible());
    host.window().showPhone();
    ASSERT_TRUE(view.isVisible());
    // Shortcuts act on the active window, so the key presses below have to wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    EXPECT_EQ(quits, 0);

    // Plain Q and Ctrl+Shift+Q must not count; quits stays 0 until Ctrl+Q alone.
    QTest::keyClick(&view, Qt::Key_Q);
    QTest::keyClick(&view, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(quits, 0);
    QTest::keyClick(&view, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
}

TEST(DesktopHost, TheLaunchShowsTheWindowActivated) {
    DesktopHost host([] {});
    QQuickView& view = host.window().view();
    ASSERT_FALSE(view.isVisible());
    host.launched({});
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
}

}  // namespace
}  // namespace nembra::host
