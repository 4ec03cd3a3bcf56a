/*
 * Tests the real panel window: its flags, size and position, the texts and colours of its items,
 * and its buttons. The tests set values through the window's methods, then find the items by name
 * and read or trigger them, so the names used here have to match the object names in the panel's
 * scene. Qt needs a GUI application before the first window is made.
 */
#include "host/incoming_call_panel_window.h"

#include <gtest/gtest.h>

#include <QQuickItem>

namespace nembra::host {
namespace {

// Gives null when no item below the root has that object name. The scene must have loaded, since
// rootObject() is null without it.
QQuickItem* item(IncomingCallPanelWindow& window, const char* name) {
    return window.rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
}

TEST(IncomingCallPanelWindow, FloatsWithoutFocusAtItsFixedSize) {
    QWindow main;
    IncomingCallPanelWindow panel(&main);
    const Qt::WindowFlags flags = panel.flags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    // The placement expected of the controller works out to this size plus a margin of 24, so the
    // two have to change together.
    EXPECT_EQ(panel.size(), QSize(340, 124));
    ASSERT_EQ(panel.status(), QQuickView::Ready) << panel.errors().size();
    EXPECT_FALSE(panel.isVisible());

    panel.showAt(QPoint(100, 200));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.position(), QPoint(100, 200));
    panel.hide();
    EXPECT_FALSE(panel.isVisible());
}

TEST(IncomingCallPanelWindow, ShowsTheIdentityInThePalettesColours) {
    IncomingCallPanelWindow panel(nullptr);
    ASSERT_EQ(panel.status(), QQuickView::Ready);
    panel.setIdentity(QStringLiteral("Ada Lovelace"), QStringLiteral("+1 555 0100"));
    auto palette = IncomingCallPanelPalette::dark();
    palette.text = 0xFFFFFFFF;
    panel.applyPalette(palette);

    QQuickItem* name = item(panel, "callerName");
    QQuickItem* number = item(panel, "callerNumber");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(number->property("text").toString(), QStringLiteral("+1 555 0100"));
    EXPECT_EQ(name->property("color").value<QColor>(), QColor(255, 255, 255, 255));
    // Only text was overridden, so the number still has its dark colour.
    EXPECT_EQ(number->property("color").value<QColor>(), QColor::fromRgba(0xFF9FB3BC));
}

TEST(IncomingCallPanelWindow, TheButtonsRunTheirActions) {
    IncomingCallPanelWindow panel(nullptr);
    std::vector<QString> pressed;
    panel.setActions({.answer = [&] { pressed.push_back(QStringLiteral("answer")); },
                      .decline = [&] { pressed.push_back(QStringLiteral("decline")); },
                      .dismiss = [&] { pressed.push_back(QStringLiteral("dismiss")); }});
    // Pressed in another order than the actions are set, so a button tied to the wrong action
    // shows in the list.
    for (const char* button : {"declineButton", "answerButton", "dismissButton"}) {
        QQuickItem* found = item(panel, button);
        ASSERT_NE(found, nullptr) << button;
        QMetaObject::invokeMethod(found, "clicked");
    }
    EXPECT_EQ(pressed, (std::vector<QString>{"decline", "answer", "dismiss"}));
    // Without its actions set, a press does nothing.
    IncomingCallPanelWindow bare(nullptr);
    QMetaObject::invokeMethod(item(bare, "answerButton"), "clicked");
}

}  // namespace
}  // namespace nembra::host
