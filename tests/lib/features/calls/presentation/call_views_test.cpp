#include <gtest/gtest.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QKeyEvent>

#include "support/ui/fake_call_stack.h"
#include "support/ui/hostile_text.h"
#include "support/ui/qml_view_harness.h"

namespace nembra::testing {
namespace {

// The views need a GUI application before the first test makes a core one.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ensureGuiApplication(); }
};
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

QVariant objectOf(QObject* object) {
    return QVariant::fromValue(object);
}

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class CallViewsTest : public ::testing::Test {
protected:
    QmlWarnings warnings;
    FakeCallStack calls;
};

TEST_F(CallViewsTest, TheLayoutIsOneColumnBelow880) {
    const QString layout = QStringLiteral(R"(
        import QtQuick
        import Nembra.Calls
        DesktopCallLayout {
            content: Component { Rectangle { objectName: "page-content"; height: 200 } }
            dialer: Component { Rectangle { objectName: "dial-column"; height: 300 } }
        }
    )");
    for (const int width : {879, 880}) {
        QmlView view(inlineQml(layout.toUtf8()), {}, {width, 700});
        settle();
        const bool compact = width < 880;
        EXPECT_EQ(view.root()->property("compact").toBool(), compact) << width;
        QQuickItem* dial = view.find("dial-column");
        QQuickItem* content = view.find("page-content");
        ASSERT_TRUE(dial && content) << width;
        const QPointF dialAt = dial->mapToScene({0, 0});
        const QPointF contentAt = content->mapToScene({0, 0});
        if (compact) {
            EXPECT_LT(dialAt.y(), contentAt.y());
        } else {
            EXPECT_GT(dialAt.x(), contentAt.x());
            EXPECT_EQ(dialAt.x(), width - 300);
        }
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

TEST_F(CallViewsTest, DialPadKeysShrinkInWindowsBelow800High) {
    calls.talk();
    for (const int height : {799, 800}) {
        QmlView view("qrc:/Nembra/Calls/DesktopDialPad.qml",
                     {{"callView", objectOf(calls.view.get())}, {"windowHeight", height}},
                     {400, height});
        settle();
        QQuickItem* key = view.find("dial-key-5");
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->width(), height < 800 ? 56 : 67);
        EXPECT_EQ(key->property("accessibleName").toString(), QStringLiteral("Send 5"));
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

TEST_F(CallViewsTest, TheHeaderCrossFadesWhenTheCallIsAnswered) {
    calls.dialOut();
    QmlView view("qrc:/Nembra/Calls/DesktopDialPad.qml", {{"callView", objectOf(calls.view.get())}},
                 {400, 800});
    view.theme().setReducedMotion(false);
    settle();
    QQuickItem* dialing = view.find("dial-pad-header-dialing");
    QQuickItem* active = view.find("dial-pad-header-active");
    ASSERT_TRUE(dialing && active);
    EXPECT_TRUE(dialing->isVisible());
    EXPECT_FALSE(active->isVisible());

    calls.talk();
    QElapsedTimer waited;
    waited.start();
    while (!active->isVisible() && waited.elapsed() < 2000)
        QTest::qWait(5);
    // Both headers show while the new one comes in from below.
    EXPECT_TRUE(dialing->isVisible());
    EXPECT_LT(active->opacity(), 1.0);
    EXPECT_GT(active->mapToItem(active->parentItem(), {0, 0}).y(), 0.0);
    EXPECT_LT(dialing->opacity(), 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(!dialing->isVisible(), 2000);
    EXPECT_EQ(active->opacity(), 1.0);
    EXPECT_EQ(active->mapToItem(active->parentItem(), {0, 0}).y(), 0.0);
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

TEST_F(CallViewsTest, TheWorkspaceFadesOverToTheConferencePanelAndEachPhaseFadesIn) {
    calls.talk();
    QmlView view("qrc:/Nembra/Calls/DesktopOnCallWorkspace.qml",
                 {{"callView", objectOf(calls.view.get())},
                  {"conference", objectOf(calls.conference.get())}},
                 {1000, 800});
    view.theme().setReducedMotion(false);
    settle();
    QQuickItem* contact = view.find("on-call-contact-panel");
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(view.find("desktop-conference-panel"), nullptr);

    calls.enterConference(ThreeWayPhase::selecting);
    settle();
    QQuickItem* conference = view.find("desktop-conference-panel");
    ASSERT_NE(conference, nullptr);
    EXPECT_TRUE(contact->isVisible()) << "the caller's card fades out under the panel";
    EXPECT_TRUE(conference->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!contact->isVisible(), 2000);

    QQuickItem* content = view.find("conference-content");
    ASSERT_NE(content, nullptr);
    calls.enterConference(ThreeWayPhase::dialing);
    EXPECT_LT(content->opacity(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(content->opacity(), 1.0, 2000);
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

TEST_F(CallViewsTest, TheAddCallButtonRetriesAFailedThreeWaySetUp) {
    calls.talk();
    calls.threeWay.change({.readiness = ThreeWayReadiness::failed});
    QmlView view("qrc:/Nembra/Calls/DesktopDialPad.qml", {{"callView", objectOf(calls.view.get())}},
                 {400, 800});
    settle();
    QQuickItem* add = view.find("call-action-add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->property("tooltip").toString(), QStringLiteral("Retry three-way calling setup"));
    view.click("call-action-add");
    settle();
    EXPECT_EQ(calls.threeWay.retries, 1);
    EXPECT_EQ(calls.threeWay.begins, 0);
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

TEST_F(CallViewsTest, DigitHistorySendsPlainDigitsOnceAndPassesTheRestOn) {
    calls.talk();
    QmlView view("qrc:/Nembra/Calls/DtmfHistory.qml", {{"callView", objectOf(calls.view.get())}},
                 {360, 80});
    settle();
    view.click("dtmf-history");
    ASSERT_TRUE(view.root()->hasActiveFocus());
    const auto press = [&](Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers,
                           bool repeat) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text, repeat);
        QCoreApplication::sendEvent(&view.view(), &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(press(Qt::Key_1, "1", Qt::NoModifier, false));
    EXPECT_TRUE(press(Qt::Key_1, "1", Qt::NoModifier, true));
    EXPECT_TRUE(press(Qt::Key_2, "2", Qt::NoModifier, false));
    EXPECT_FALSE(press(Qt::Key_3, "3", Qt::ControlModifier, false));
    EXPECT_FALSE(press(Qt::Key_4, "4", Qt::MetaModifier, false));
    EXPECT_FALSE(press(Qt::Key_5, "5", Qt::AltModifier, false));
    EXPECT_FALSE(press(Qt::Key_A, "a", Qt::NoModifier, false));
    EXPECT_TRUE(press(Qt::Key_NumberSign, "#", Qt::ShiftModifier, false));
    settle();
    EXPECT_EQ(calls.controller->dtmfDigits(), QStringLiteral("12#"));
    EXPECT_EQ(view.find("dtmf-history-digits")->property("text").toString(), QStringLiteral("12#"));
    // A screen reader reads the box as a read-only field whose value is the digits.
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(view.root());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_EQ(field->text(QAccessible::Name), QStringLiteral("Call digits"));
    QAccessibleTextInterface* value = field->textInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(0, value->characterCount()), QStringLiteral("12#"));
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

TEST_F(CallViewsTest, ToastButtonsReachTheController) {
    calls.ringIn();
    QmlView view("qrc:/Nembra/Calls/DesktopIncomingCallToast.qml",
                 {{"callView", objectOf(calls.view.get())}}, {400, 240});
    settle();
    EXPECT_EQ(view.find("incoming-call-name")->property("text").toString(),
              QStringLiteral("Ada Lovelace"));
    EXPECT_FALSE(view.find("incoming-call-context")->isVisible());
    view.click("incoming-call-answer");
    settle();
    EXPECT_EQ(calls.voice.count("answer"), 1);
    view.click("incoming-call-decline");
    settle();
    EXPECT_EQ(calls.voice.requests.size(), 2);
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// A caller's display name comes from outside: every call view shows it as it is, never as
// markup, and fetches nothing it names.
TEST_F(CallViewsTest, ACallersNameWithMarkupIsShownAsItIsAndFetchesNothing) {
    HostileText name;
    const auto showCall = [&](VoiceCallPhase phase) {
        calls.voice.change({.currentCall = VoiceCall({.id = "c1",
                                                      .direction = VoiceCallDirection::incoming,
                                                      .phase = phase,
                                                      .number = "5550100",
                                                      .name = name.text(),
                                                      .startedAt = calls.time.now()})});
    };
    const struct {
        const char* url;
        VoiceCallPhase phase;
        QSize size;
        bool hasConference;
    } views[] = {
        {"qrc:/Nembra/Calls/DesktopIncomingCallToast.qml",
         VoiceCallPhase::incoming,
         {400, 240},
         false},
        {"qrc:/Nembra/Calls/DesktopOnCallWorkspace.qml", VoiceCallPhase::active, {1000, 800}, true},
        {"qrc:/Nembra/Calls/DesktopBackgroundCallWidget.qml",
         VoiceCallPhase::active,
         {360, 600},
         true},
    };
    for (const auto& shown : views) {
        SCOPED_TRACE(shown.url);
        showCall(shown.phase);
        QVariantMap properties{{"callView", objectOf(calls.view.get())}};
        if (shown.hasConference) {
            properties.insert("conference", objectOf(calls.conference.get()));
        }
        QmlView view(shown.url, properties, shown.size);
        settle();
        EXPECT_GE(expectShownLiterally(*view.root(), name.text()), 1);
        EXPECT_EQ(name.fetches(), 0);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

TEST_F(CallViewsTest, HeaderResultsOpenOnTypingAndCloseOnEscape) {
    QmlView view("qrc:/Nembra/Calls/DesktopIdleDialer.qml",
                 {{"model", objectOf(&calls.dialer(DialerPresentation::header))}}, {400, 500});
    settle();
    view.click("header-dial-input");
    view.typeText("ann");
    settle();
    QQuickItem* results = view.find("header-contact-results");
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isVisible());
    EXPECT_NE(view.find("header-contact-u1"), nullptr);
    view.key(Qt::Key_Down);
    settle();
    EXPECT_EQ(calls.dialer(DialerPresentation::header).selectedId(), QStringLiteral("u1"));
    view.key(Qt::Key_Escape);
    settle();
    EXPECT_FALSE(results->isVisible());
    EXPECT_EQ(view.find("header-dial-input")->property("text").toString(), QString());
    EXPECT_TRUE(view.find("header-dial-input")->hasActiveFocus());
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

TEST_F(CallViewsTest, KeypadWhileACallRingsSaysSoOnTheCallButton) {
    calls.ringIn();
    QmlView view("qrc:/Nembra/Calls/DesktopIdleDialer.qml",
                 {{"model", objectOf(&calls.dialer(DialerPresentation::keypad))},
                  {"callView", objectOf(calls.view.get())}},
                 {400, 700});
    settle();
    QQuickItem* call = view.find("dial-pad-call");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->property("tooltip").toString(), QStringLiteral("A call is ringing"));
    EXPECT_FALSE(call->property("actionable").toBool());
    EXPECT_FALSE(view.find("dial-key-1")->isEnabled());
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

}  // namespace
}  // namespace nembra::testing
