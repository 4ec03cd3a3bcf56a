/*
 * Checks how the queue pill turns a queue state into its mode, status text, indicator, buttons and
 * elapsed time, and how its commands report failure. The tests write session.queue directly and
 * build a pill over it; after a later edit to the session they call refresh() to bring the pill up
 * to date. One FakeTime is passed for both time arguments, so advance() moves the clock that
 * elapsed() reads and also fires the ticks.
 */
#include "lib/features/softphone/presentation/queue_pill_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "lib/core/ui/sp_theme.h"
#include "support/fake_time.h"
#include "support/ui/fake_desktop_session.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::FakeDesktopSession;
using testing::FakeTime;

// The healthy state from which the status cases each spoil one field, so that a different text can
// be put down to that field. It leaves online at its default, which the "Live queue updates" case
// shows to count as online.
QueuePillState liveAgent() {
    return {.isAgent = true, .hydrated = true, .live = true, .canAct = true};
}

class QueuePillModelTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureGuiApplication(); }

    // Looks a button up by key, so the tests don't depend on the order of the buttons. An unknown
    // key gives an empty map, whose fields read as invalid variants and so as false.
    QVariantMap button(QueuePillModel& pill, const QString& key) {
        for (const QVariant& item : pill.buttons()) {
            if (item.toMap()["key"] == key) {
                return item.toMap();
            }
        }
        return {};
    }

    FakeDesktopSession session;
    SpTheme theme;
    FakeTime time;
};

TEST_F(QueuePillModelTest, ModeAndCheckingLine) {
    session.queue = {.isAgent = false};
    QueuePillModel pill(session, theme, time, time);
    EXPECT_EQ(pill.mode(), "hidden");
    // A default state is not the same as isAgent = false: it gives "checking", where the line
    // above gave "hidden".
    session.queue = {};
    pill.refresh();
    EXPECT_EQ(pill.mode(), "checking");
    EXPECT_EQ(pill.checkingText(), "Checking queue access…");
    // An error takes the place of the checking text instead of being added to it.
    session.queue.error = "Queue unavailable.";
    pill.refresh();
    EXPECT_EQ(pill.checkingText(), "Queue unavailable.");
}

TEST_F(QueuePillModelTest, StatusTextsAndIndicators) {
    struct Case {
        QueuePillState state;
        QString text;
        QString indicator;
    };
    QueuePillState offline = liveAgent();
    offline.online = false;
    QueuePillState stale = liveAgent();
    stale.stale = true;
    QueuePillState reconnecting = liveAgent();
    reconnecting.live = false;
    QueuePillState failing = liveAgent();
    failing.error = "Queue refused.";
    QueuePillState pending = liveAgent();
    pending.pending = true;
    const Case cases[] = {
        {liveAgent(), "Live queue updates", "dot"},
        {offline, "Offline — queue changes are unavailable.", "dot"},
        {stale, "Refreshing queue status…", "spinner"},
        {reconnecting, "Live updates reconnecting", "sync"},
        {failing, "Queue refused.", "error"},
        {pending, "Waiting for server confirmation", "spinner"},
    };
    // The pill is built anew for each case, so no case can inherit a text or indicator from the
    // one before. Stale and pending share the spinner and differ only in their text.
    for (const Case& item : cases) {
        session.queue = item.state;
        QueuePillModel pill(session, theme, time, time);
        EXPECT_EQ(pill.statusText(), item.text);
        EXPECT_EQ(pill.indicator(), item.indicator) << item.text.toStdString();
    }
}

TEST_F(QueuePillModelTest, ButtonsWhileInactiveAndActive) {
    session.queue = liveAgent();
    QueuePillModel pill(session, theme, time, time);
    ASSERT_EQ(pill.buttons().size(), 1);
    EXPECT_EQ(button(pill, "login")["label"], "Begin session");
    EXPECT_EQ(button(pill, "login")["width"], 102);
    EXPECT_TRUE(button(pill, "login")["enabled"].toBool());
    EXPECT_EQ(pill.elapsed(), "--:--:--");

    session.queue.active = true;
    session.queue.availability = "ready";
    // 3725 s is 1 × 3600 + 2 × 60 + 5, hence "01:02:05" below. The start is taken from the fake
    // clock, so the result doesn't depend on the real time.
    session.queue.startedAt = time.now().addSecs(-3725);
    pill.refresh();
    EXPECT_EQ(pill.elapsed(), "01:02:05");
    EXPECT_FALSE(button(pill, "ready")["enabled"].toBool()) << "already selected";
    // This also proves that the button was found, since a missing one would read as not enabled
    // too.
    EXPECT_TRUE(button(pill, "ready")["selected"].toBool());
    EXPECT_EQ(button(pill, "ready")["foreground"].value<QColor>(),
              QColor::fromRgba(SpColors::dark().green));
    EXPECT_TRUE(button(pill, "away")["enabled"].toBool());
    EXPECT_EQ(button(pill, "logout")["label"], "End session");
    EXPECT_EQ(button(pill, "logout")["width"], 90);
}

TEST_F(QueuePillModelTest, QueueCallAndPendingCommands) {
    session.queue = liveAgent();
    session.queue.active = true;
    session.queue.onCall = true;
    session.queue.availability = "ready";
    QueuePillModel pill(session, theme, time, time);
    // During a queue call the ready button itself carries the call: its label changes and its
    // colour is primary instead of the green of a selected ready state. Going away stays possible.
    EXPECT_EQ(button(pill, "ready")["label"], "On Call");
    EXPECT_EQ(button(pill, "ready")["width"], 64);
    EXPECT_EQ(button(pill, "ready")["foreground"].value<QColor>(),
              QColor::fromRgba(SpColors::dark().primary));
    EXPECT_TRUE(button(pill, "away")["enabled"].toBool());
    EXPECT_FALSE(pill.showOnCallLabel());

    // With canAct off, each button is disabled, including "away", which was enabled a moment ago.
    session.queue.canAct = false;
    session.queue.pending = true;
    pill.refresh();
    for (const QVariant& item : pill.buttons()) {
        EXPECT_FALSE(item.toMap()["enabled"].toBool());
    }
    EXPECT_EQ(pill.indicator(), "spinner");
}

TEST_F(QueuePillModelTest, TheClockTicksOnlyWhileTheSessionRuns) {
    session.queue = liveAgent();
    session.queue.active = true;
    session.queue.startedAt = time.now();
    QueuePillModel pill(session, theme, time, time);
    QSignalSpy changes(&pill, &QueuePillModel::changed);
    time.advance(std::chrono::seconds(2));
    // One change signal per elapsed second. The spy is connected after the pill is built, so
    // nothing sent during construction is counted.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(pill.elapsed(), "00:00:02");
    // startedAt stays set here, so it is the inactive session alone that stops the ticks and
    // blanks the time.
    session.queue.active = false;
    pill.refresh();
    EXPECT_FALSE(pill.ticking());
    EXPECT_EQ(pill.elapsed(), "--:--:--");
}

TEST_F(QueuePillModelTest, CommandsAndTheirFailureText) {
    session.queue = liveAgent();
    QueuePillModel pill(session, theme, time, time);
    QSignalSpy failures(&pill, &QueuePillModel::failed);
    pill.act("login");
    // The second command goes out although the first has not finished; both reach the session in
    // order.
    pill.act("away");
    EXPECT_EQ(session.commands, QStringList({"login", "away"}));
    // The failure is set before release() so that both waiting commands end with it. Each sends
    // its own signal, and the text is the pill's fixed sentence, not the "timeout" of the
    // exception.
    session.failure = std::make_exception_ptr(std::runtime_error("timeout"));
    session.release();
    QCoreApplication::processEvents();
    ASSERT_EQ(failures.count(), 2);
    EXPECT_EQ(failures[0][0].toString(), "Queue change could not be confirmed.");
}

}  // namespace
}  // namespace nembra
