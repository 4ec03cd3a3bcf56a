/*
 * Loads the real call views from QML on top of a fake call stack and checks what a user would see:
 * geometry, text, focus, fades and the requests that clicks and keys produce. A test usually puts
 * the stack in a call state, builds a QmlView with the models as properties, lets events settle,
 * then finds items by object name. Views are local to the test body, so they are gone before the
 * fixture's models are destroyed. Every test ends by requiring that QML reported no warnings.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QColor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QQmlPropertyMap>

#include "lib/core/ui/sp_avatar_scope.h"
#include "lib/core/ui/ui_engine.h"
#include "support/test_png.h"
#include "support/ui/fake_avatar_photo_source.h"
#include "support/ui/fake_call_stack.h"
#include "support/ui/fake_dialer_cloud_search.h"
#include "support/ui/hostile_text.h"
#include "support/ui/qml_view_harness.h"

namespace nembra::testing {
namespace {

// The views need a GUI application before the first test makes a core one.
class GuiEnvironment : public ::testing::Environment {
public:
    // gtest runs this once before the first test, after main has begun, so the application is not
    // created during static initialisation.
    void SetUp() override { ensureGuiApplication(); }
};
// Registration has to happen before RUN_ALL_TESTS, which the initialiser of a namespace-level
// constant ensures. gtest takes ownership of the environment, so it is not deleted here.
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// The parameter type turns a model pointer into a plain QObject pointer first, so the variant
// holds QObject* whatever the model's own class is.
QVariant objectOf(QObject* object) {
    return QVariant::fromValue(object);
}

// Handlers may post further events, so one pass is not enough for bindings, layout and loaders to
// come to rest. The passes are bounded and do not wait for a running animation to end; tests that
// need its end poll for it.
void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// gtest builds a new fixture for each test, so call state, counters and collected warnings do not
// carry over from one test to the next.
class CallViewsTest : public ::testing::Test {
protected:
    // Declared first, so it is in place before the call stack is built and goes away after it.
    QmlWarnings warnings;
    FakeCallStack calls;
};

// The two widths lie on either side of the limit, and 880 itself already counts as wide. Plain
// rectangles stand in for the dialer and the page, so that only the layout's own arithmetic is
// measured.
TEST_F(CallViewsTest, TheLayoutIsOneColumnBelow880) {
    const QString layout = QStringLiteral(R"(
        import QtQuick
        import Nembra.Ui
        DesktopCallLayout {
            content: Component {
                Rectangle { objectName: "page-content"; property bool compact; implicitHeight: 200 }
            }
            dialer: Component { Rectangle { objectName: "dial-column"; implicitHeight: 300 } }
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
        // Both positions are taken in scene coordinates, because the two items sit under different
        // parents and their own x and y could not be compared.
        const QPointF dialAt = dial->mapToScene({0, 0});
        const QPointF contentAt = content->mapToScene({0, 0});
        EXPECT_EQ(dial->width(), 300);
        EXPECT_EQ(content->property("compact").toBool(), compact);
        // At 879 the centred dialer starts at 289.5, which may be rounded to a whole pixel; hence
        // the tolerance of half a pixel.
        if (compact) {
            // The dialer centred, then a 24 px gap, then the content across the width.
            EXPECT_NEAR(dialAt.x(), (width - 300) / 2.0, 0.5);
            EXPECT_EQ(contentAt.y(), dialAt.y() + 300 + 24);
            EXPECT_EQ(content->width(), width);
        } else {
            // The content, a 32 px gap, and the dialer on the right.
            EXPECT_EQ(dialAt.x(), width - 300);
            EXPECT_EQ(contentAt.x(), 0);
            EXPECT_EQ(content->width(), width - 300 - 32);
        }
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// Crossing the limit must move the two items and not build them again, since a rebuilt item would
// lose whatever state it holds, such as focus or a scroll position.
TEST_F(CallViewsTest, TheLayoutKeepsItsDialerAndContentWhenTheWidthCrosses880) {
    calls.talk();
    QmlView view("qrc:/Nembra/Calls/DesktopOnCallWorkspace.qml",
                 {{"callView", objectOf(calls.view.get())}}, {1000, 800});
    settle();
    // A QPointer becomes null when its item is destroyed, so a layout that deleted and rebuilt the
    // pad fails the comparison below even if the new item landed at the same address.
    QPointer<QQuickItem> pad = view.find("desktop-dial-pad");
    QPointer<QQuickItem> contact = view.find("on-call-contact-panel");
    ASSERT_TRUE(pad && contact);
    // Goes from wide to compact and back, so both directions of the change are covered.
    for (const int width : {700, 1000}) {
        view.view().resize(width, 800);
        settle();
        EXPECT_EQ(view.root()->property("compact").toBool(), width < 880);
        EXPECT_EQ(view.find("desktop-dial-pad"), pad.data()) << width;
        EXPECT_EQ(view.find("on-call-contact-panel"), contact.data()) << width;
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// A width of 1000 keeps the dialer beside the content, and a height of 360 is too low for the
// panel, so its last button can only be reached by scrolling.
TEST_F(CallViewsTest, BesideTheDialerTheConferencePanelScrollsToEndAllInAShortWindow) {
    calls.talk();
    calls.enterConference(ThreeWayPhase::selecting);
    QmlView view("qrc:/Nembra/Calls/DesktopOnCallWorkspace.qml",
                 {{"callView", objectOf(calls.view.get())},
                  {"conference", objectOf(calls.conference.get())}},
                 {1000, 360});
    settle();
    QQuickItem* scroll = view.find("call-layout-content-scroll");
    QQuickItem* endAll = view.find("conference-end-all");
    ASSERT_TRUE(scroll && endAll);
    EXPECT_TRUE(scroll->property("interactive").toBool());
    const double contentHeight = scroll->property("contentHeight").toDouble();
    // Without overflow the rest would prove nothing, so the test stops here if the panel happens
    // to fit.
    ASSERT_GT(contentHeight, scroll->height());
    EXPECT_GT(endAll->mapToItem(scroll, {0, 0}).y() + endAll->height(), scroll->height())
        << "cut off at first";
    // The content height less the visible height is the furthest valid offset. Setting it directly
    // puts the end of the panel at the bottom edge without simulating a drag.
    scroll->setProperty("contentY", contentHeight - scroll->height());
    settle();
    const QPointF shown = endAll->mapToItem(scroll, {0, 0});
    // Both edges are checked: the button has to lie wholly inside the visible part, not merely
    // reach into it.
    EXPECT_GE(shown.y(), 0);
    EXPECT_LE(shown.y() + endAll->height(), scroll->height());
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// The same view is kept while the call starts, so the height has to follow the mode through its
// binding. At 910 the window is in the regular size, where the idle gap is 14.
TEST_F(CallViewsTest, TheGapBelowTheKeysFollowsTheModeOfThePad) {
    QmlView view("qrc:/Nembra/Calls/DesktopDialPad.qml",
                 {{"callView", objectOf(calls.view.get())}, {"windowHeight", 910}}, {400, 910});
    settle();
    QQuickItem* gap = view.find("dial-pad-gap-below-keys");
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(gap->height(), 14) << "idle: the row gap";
    // Dialing already takes the small gap; the call need not have been answered.
    calls.dialOut();
    settle();
    EXPECT_EQ(gap->height(), 2);
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

TEST_F(CallViewsTest, AnActiveActionComesInByTheStaggeredEntranceFormula) {
    calls.talk();
    QmlView view("qrc:/Nembra/Calls/DesktopDialPad.qml",
                 {{"callView", objectOf(calls.view.get())}, {"windowHeight", 910}}, {400, 910});
    settle();
    QQuickItem* hold = view.find("call-action-hold");
    ASSERT_NE(hold, nullptr);
    // Searched for inside the hold button, so that the entrance found is the one belonging to this
    // action.
    auto* entrance = hold->findChild<QObject*>("call-action-entrance");
    ASSERT_NE(entrance, nullptr);
    // The running animation would overwrite entranceTime. Once it is stopped, the test can set any
    // moment by hand and read exact values without depending on timing.
    QMetaObject::invokeMethod(entrance, "stop");
    // Hold waits 40 ms: at t = 0.1 it has not begun, at t = 0.5 it is (0.5 × 300 − 40) / 260 in.
    hold->setProperty("entranceTime", 0.1);
    EXPECT_EQ(hold->opacity(), 0.0);
    hold->setProperty("entranceTime", 0.5);
    // This is (150 − 40) / 260, about 0.423, which gives a scale of about 0.896.
    const double p = (0.5 * 300 - 40) / 260;
    EXPECT_NEAR(hold->opacity(), p, 1e-9);
    EXPECT_NEAR(hold->scale(), 0.82 + 0.18 * p, 1e-9);
    // The springing curve overshoots 1; the button does not.
    hold->setProperty("entranceTime", 1.08);
    // At 1.08 the same formula gives (324 − 40) / 260, about 1.09, so the result has to be limited
    // to 1 for both opacity and scale.
    EXPECT_EQ(hold->opacity(), 1.0);
    EXPECT_EQ(hold->scale(), 1.0);
    QQuickItem* add = view.find("call-action-add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->property("entering").toBool(), false) << "add call has no entrance";
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// The height is passed in as windowHeight, and each height gets a view of its own. The call is
// active, which is why the key is announced as "Send 5" and not by its letters.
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

// Checks the fade at three moments: before the answer, while both headers show, and after the old
// one has gone.
TEST_F(CallViewsTest, TheHeaderCrossFadesWhenTheCallIsAnswered) {
    calls.dialOut();
    QmlView view("qrc:/Nembra/Calls/DesktopDialPad.qml", {{"callView", objectOf(calls.view.get())}},
                 {400, 800});
    // Motion has to be on before the call changes, or there would be no halfway state to observe.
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
    // Polls in short steps to catch the fade near its beginning; a longer wait could miss the time
    // when both headers are visible. The limit of two seconds keeps a header that does not appear
    // from hanging the test.
    while (!active->isVisible() && waited.elapsed() < 2000)
        QTest::qWait(5);
    // Both headers show while the new one comes in from below.
    EXPECT_TRUE(dialing->isVisible());
    // No events run between these checks, so all of them describe the same moment of the fade.
    EXPECT_LT(active->opacity(), 1.0);
    // Mapping to the parent includes any transform on the item, which its plain y would leave out.
    EXPECT_GT(active->mapToItem(active->parentItem(), {0, 0}).y(), 0.0);
    EXPECT_LT(dialing->opacity(), 1.0);
    // Only when the old header is hidden is the change complete, so the final opacity and position
    // are read after this.
    QTRY_VERIFY_WITH_TIMEOUT(!dialing->isVisible(), 2000);
    EXPECT_EQ(active->opacity(), 1.0);
    EXPECT_EQ(active->mapToItem(active->parentItem(), {0, 0}).y(), 0.0);
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// Two fades are covered: the contact panel giving way to the conference panel, and the content
// inside the panel when the phase changes.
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
    // The panel does not exist at all outside a conference, so later finding it shows that
    // entering one created it.
    EXPECT_EQ(view.find("desktop-conference-panel"), nullptr);

    calls.enterConference(ThreeWayPhase::selecting);
    settle();
    QQuickItem* conference = view.find("desktop-conference-panel");
    ASSERT_NE(conference, nullptr);
    // The panel's face shows from the first frame of its fade; wait for that frame.
    QTRY_VERIFY_WITH_TIMEOUT(conference->isVisible(), 2000);
    EXPECT_TRUE(contact->isVisible()) << "the caller's card fades out under the panel";
    QTRY_VERIFY_WITH_TIMEOUT(!contact->isVisible(), 2000);

    QQuickItem* content = view.find("conference-content");
    ASSERT_NE(content, nullptr);
    calls.enterConference(ThreeWayPhase::dialing);
    // Read straight after the phase change with no events in between, because the fade has to
    // start from a lowered opacity at once. Settling first would let it advance.
    EXPECT_LT(content->opacity(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(content->opacity(), 1.0, 2000);
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// The picker is tested in two steps: the card's own entrance, then the change from the mode choice
// to the target choice inside it.
TEST_F(CallViewsTest, TheTransferPickerComesInAndCrossFadesItsContent) {
    calls.talk();
    calls.controller->toggleTransferPicker();
    // Shown once motion is allowed, as the dial pad shows it when the picker opens.
    const QString scene = QStringLiteral(R"(
        import QtQuick
        import Nembra.Calls
        Item {
            required property var picker
            property bool open: false
            Loader {
                active: parent.open
                width: 360
                sourceComponent: DesktopTransferPicker { model: picker }
            }
        }
    )");
    // The loader starts inactive, which leaves time to allow motion before the picker is created.
    // A picker built together with the view would have begun its entrance before motion was
    // switched on.
    QmlView arriving(inlineQml(scene.toUtf8()), {{"picker", objectOf(calls.transfer.get())}},
                     {390, 400});
    arriving.theme().setReducedMotion(false);
    // The loader works synchronously, so the card exists as soon as this returns and can be
    // examined at the start of its entrance.
    arriving.root()->setProperty("open", true);
    QQuickItem* card = arriving.find("desktop-transfer-picker");
    ASSERT_NE(card, nullptr);
    EXPECT_LT(card->opacity(), 1.0) << "it fades in";
    EXPECT_GT(card->mapToItem(card->parentItem(), {0, 0}).y(), 0) << "it rises";
    QTRY_COMPARE_WITH_TIMEOUT(card->opacity(), 1.0, 2000);
    EXPECT_EQ(card->mapToItem(card->parentItem(), {0, 0}).y(), 0);

    QQuickItem* modes = arriving.find("transfer-face-modes");
    QQuickItem* target = arriving.find("transfer-face-target");
    ASSERT_TRUE(modes && target);
    EXPECT_TRUE(modes->isVisible());
    // Choosing warm makes the picker ask for a target, which is what brings in the second face.
    calls.controller->selectTransferModeNamed("warm");
    // The new face becomes visible while the old one is still fading, so waiting for it lands
    // inside the overlap checked next.
    QTRY_VERIFY_WITH_TIMEOUT(target->isVisible(), 2000);
    EXPECT_TRUE(modes->isVisible()) << "the old content fades out under the new";
    EXPECT_LT(target->opacity(), 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(!modes->isVisible(), 2000);
    EXPECT_EQ(target->opacity(), 1.0);
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// The transfer is taken as far as the consult before the view is built, so the picker opens
// directly on the consult's controls. The steps follow the user's order: open the picker, choose
// the mode, then give the number.
TEST_F(CallViewsTest, TheWarmTransfersEndConsultIsOutlinedAndCompleteCarriesACheck) {
    calls.talk();
    calls.controller->toggleTransferPicker();
    calls.controller->selectTransferModeNamed("warm");
    calls.controller->startWarmTransfer("2015");
    QmlView view("qrc:/Nembra/Calls/DesktopTransferPicker.qml",
                 {{"model", objectOf(calls.transfer.get())}}, {390, 400});
    settle();
    QQuickItem* endConsult = view.find("transfer-end-consult");
    QQuickItem* complete = view.find("transfer-complete");
    ASSERT_TRUE(endConsult && complete);
    // Zero alpha means no fill, which together with the coral outline makes the button outlined
    // and not solid.
    EXPECT_EQ(endConsult->property("backgroundColor").value<QColor>().alpha(), 0);
    // Compared with the colour from the view's own theme, so a changed palette does not break the
    // test.
    EXPECT_EQ(endConsult->property("outlineColor").value<QColor>(),
              view.theme().colors()->value("coral").value<QColor>());
    EXPECT_EQ(complete->property("iconName").toString(), QStringLiteral("check"));
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// Two panels are built one after the other on the same models: a wide one while the next person is
// being chosen, then a compact one in a connected conference whose set-up has failed.
TEST_F(CallViewsTest, TheConferencePanelStartsWithAnEmptySearchAndItsOwnControls) {
    calls.talk();
    // Read after talk(), since the current call it copies exists only from then on.
    calls.flow.originalCall = calls.voice.state().currentCall();
    calls.flow.cancellable = true;
    calls.enterConference(ThreeWayPhase::selecting);
    // Leaves an old search in the model before any panel exists; the new panel has to clear it and
    // not show it.
    calls.conference->setProperty("search", QStringLiteral("ann"));
    const QVariantMap models{{"model", objectOf(calls.conference.get())},
                             {"callView", objectOf(calls.view.get())}};
    {
        // The surrounding block destroys this panel before the model changes and the second one is
        // built, so two panels are not bound to the model at once.
        QmlView panel("qrc:/Nembra/Calls/DesktopConferencePanel.qml", models, {600, 800});
        settle();
        QQuickItem* search = panel.find("conference-search");
        ASSERT_NE(search, nullptr);
        EXPECT_EQ(search->property("text").toString(), QString()) << "a new panel, a new search";
        QQuickItem* cancel = panel.find("conference-cancel");
        ASSERT_NE(cancel, nullptr);
        EXPECT_GT(cancel->property("outlineColor").value<QColor>().alpha(), 0) << "outlined";
        EXPECT_EQ(cancel->property("backgroundColor").value<QColor>().alpha(), 0);
    }
    // The failed readiness is what calls for the retry button checked at the end.
    calls.threeWay.change({.readiness = ThreeWayReadiness::failed});
    calls.enterConference(ThreeWayPhase::connected);
    QVariantMap compact = models;
    compact.insert("compact", true);
    QmlView panel("qrc:/Nembra/Calls/DesktopConferencePanel.qml", compact, {410, 720});
    settle();
    // The compact panel must still give each control its full button width of 44.
    for (const QString control : {"conference-mute", "conference-keypad", "conference-hold"}) {
        QQuickItem* button = panel.find(control + "-button");
        ASSERT_NE(button, nullptr) << control.toStdString();
        EXPECT_EQ(button->width(), 44) << control.toStdString();
    }
    QQuickItem* retry = panel.find("conference-retry");
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisible());
    EXPECT_GT(retry->property("outlineColor").value<QColor>().alpha(), 0) << "outlined";
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// When the set-up has failed, the same button changes its meaning: a click asks for a new set-up
// and does not begin a conference.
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
    // Both counters are needed. Checking retries alone would miss a click that retried and also
    // began a conference.
    EXPECT_EQ(calls.threeWay.retries, 1);
    EXPECT_EQ(calls.threeWay.begins, 0);
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// Sends real key events through the window, so the focus, the key rules and the controller are
// tested together. An accepted event was taken by the history; one that is not accepted is left
// for others, such as shortcuts.
TEST_F(CallViewsTest, DigitHistorySendsPlainDigitsOnceAndPassesTheRestOn) {
    calls.talk();
    QmlView view("qrc:/Nembra/Calls/DtmfHistory.qml", {{"callView", objectOf(calls.view.get())}},
                 {360, 80});
    settle();
    // Keys go to the item with focus, so the box has to be clicked before any key is sent.
    view.click("dtmf-history");
    ASSERT_TRUE(view.root()->hasActiveFocus());
    // The event is built by hand so that its text, modifiers and repeat flag can be set
    // independently. sendEvent delivers it before returning, which is why the accepted flag can be
    // read at once.
    const auto press = [&](Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers,
                           bool repeat) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text, repeat);
        QCoreApplication::sendEvent(&view.view(), &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(press(Qt::Key_1, "1", Qt::NoModifier, false));
    // The repeat is taken but adds nothing, so holding a key down sends its digit once.
    EXPECT_TRUE(press(Qt::Key_1, "1", Qt::NoModifier, true));
    EXPECT_TRUE(press(Qt::Key_2, "2", Qt::NoModifier, false));
    EXPECT_FALSE(press(Qt::Key_3, "3", Qt::ControlModifier, false));
    EXPECT_FALSE(press(Qt::Key_4, "4", Qt::MetaModifier, false));
    EXPECT_FALSE(press(Qt::Key_5, "5", Qt::AltModifier, false));
    EXPECT_FALSE(press(Qt::Key_A, "a", Qt::NoModifier, false));
    // Shift does not count against a key, since many keyboards need it to type the hash at all.
    EXPECT_TRUE(press(Qt::Key_NumberSign, "#", Qt::ShiftModifier, false));
    settle();
    // Of the eight presses, only the first 1, the 2 and the hash leave a digit behind.
    EXPECT_EQ(calls.controller->dtmfDigits(), QStringLiteral("12#"));
    EXPECT_EQ(view.find("dtmf-history-digits")->property("text").toString(), QStringLiteral("12#"));
    // A screen reader reads the box as a read-only field whose value is the digits.
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(view.root());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_EQ(field->text(QAccessible::Name), QStringLiteral("Call digits"));
    QAccessibleTextInterface* value = field->textInterface();
    ASSERT_NE(value, nullptr);
    // The value is read through the text interface, from zero to the character count, as assistive
    // software would read it.
    EXPECT_EQ(value->text(0, value->characterCount()), QStringLiteral("12#"));
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// The fake records requests, so the test can tell that each button reached the controller without
// a real call.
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
    // One request from answering and one from declining: neither click sends anything extra.
    EXPECT_EQ(calls.voice.requests.size(), 2);
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// A caller's display name comes from outside: every call view shows it as it is, never as
// markup, and fetches nothing it names.
TEST_F(CallViewsTest, ACallersNameWithMarkupIsShownAsItIsAndFetchesNothing) {
    // Supplies the marked-up name and counts attempts to fetch what it refers to.
    HostileText name;
    // Replaces the current call with one of the same id in the given phase, so that each view
    // finds the call in a state it shows.
    const auto showCall = [&](VoiceCallPhase phase) {
        calls.voice.change({.currentCall = VoiceCall({.id = "c1",
                                                      .direction = VoiceCallDirection::incoming,
                                                      .phase = phase,
                                                      .number = "5550100",
                                                      .name = name.text(),
                                                      .startedAt = calls.time.now()})});
    };
    // The toast needs a ringing call, the workspace and the background widget an active one. The
    // last field says whether the view is also given the conference model.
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
        // All views share the same checks, so the trace adds the address of the view to a failure.
        SCOPED_TRACE(shown.url);
        showCall(shown.phase);
        QVariantMap properties{{"callView", objectOf(calls.view.get())}};
        if (shown.hasConference) {
            properties.insert("conference", objectOf(calls.conference.get()));
        }
        QmlView view(shown.url, properties, shown.size);
        settle();
        // At least one item must show the name. Without this minimum, a view that left the name
        // out altogether would pass.
        EXPECT_GE(expectShownLiterally(*view.root(), name.text()), 1);
        EXPECT_EQ(name.fetches(), 0);
    }
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// Follows the header search by keyboard: typing opens the list, Down selects the first match,
// Escape closes it.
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
    // Escape also empties the field but leaves the focus there, so the next number can be typed
    // straight away.
    EXPECT_FALSE(results->isVisible());
    EXPECT_EQ(view.find("header-dial-input")->property("text").toString(), QString());
    EXPECT_TRUE(view.find("header-dial-input")->hasActiveFocus());
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// After an edit that formatting changed, the field still shows what the dialer holds: what
// Escape, Clear and a call's start leave, and what a paste becomes.
TEST_F(CallViewsTest, TheHeaderFieldFollowsTheDialerAfterReformattedEdits) {
    IdleDialerModel& dialer = calls.dialer(DialerPresentation::header);
    QmlView view("qrc:/Nembra/Calls/DesktopIdleDialer.qml", {{"model", objectOf(&dialer)}},
                 {400, 500});
    settle();
    // Looks the field up afresh on each call and reads what is displayed, which is compared with
    // the dialer's own text separately.
    auto shown = [&] { return view.find("header-dial-input")->property("text").toString(); };
    view.click("header-dial-input");
    view.typeText("200 3");
    settle();
    // The typed space is dropped, so the text typed and the text kept differ. This is the
    // situation in which field and dialer could drift apart.
    EXPECT_EQ(shown(), QStringLiteral("2003"));
    view.key(Qt::Key_Escape);
    settle();
    EXPECT_EQ(dialer.text(), QString());
    EXPECT_EQ(shown(), QString());

    // Pasting replaces everything in one edit: the spaces, brackets and hyphen go, the leading
    // plus stays, and +12015 remains.
    QGuiApplication::clipboard()->setText(QStringLiteral("+1 (20) 1-5"));
    QTest::keyClick(&view.view(), Qt::Key_V, Qt::ControlModifier);
    settle();
    EXPECT_EQ(shown(), QStringLiteral("+12015"));
    // The result has six characters, so the cursor belongs at its end, not at an offset counted in
    // the longer pasted text.
    EXPECT_EQ(view.find("header-dial-input")->property("cursorPosition").toInt(), 6);
    view.click("header-dial-clear");
    settle();
    EXPECT_EQ(shown(), QString());

    view.typeText("200 3");
    view.key(Qt::Key_Return);
    settle();
    // The size is asserted first because first() must not be called on an empty list. Exactly one
    // call may start, with the formatted number and not the typed one.
    ASSERT_EQ(calls.started.size(), 1);
    EXPECT_EQ(calls.started.first().number, QStringLiteral("2003"));
    EXPECT_EQ(shown(), QString());
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// The pad's keys and backspace work at the field's cursor, or over its selection.
TEST_F(CallViewsTest, PadKeysWorkAtTheCursorOfAReformattedNumber) {
    // The keypad presentation has its own field and shares the window with the pad, so clicking a
    // key could take the focus or lose the cursor.
    IdleDialerModel& dialer = calls.dialer(DialerPresentation::keypad);
    QmlView view("qrc:/Nembra/Calls/DesktopIdleDialer.qml",
                 {{"model", objectOf(&dialer)}, {"callView", objectOf(calls.view.get())}},
                 {400, 700});
    settle();
    auto field = [&] { return view.find("home-dial-input"); };
    auto shown = [&] { return field()->property("text").toString(); };
    auto cursor = [&] { return field()->property("cursorPosition").toInt(); };
    view.click("home-dial-input");
    // The hyphen is dropped, so the next key has to be added after the three digits that remain.
    view.typeText("555-");
    settle();
    EXPECT_EQ(shown(), QStringLiteral("555"));
    // The call log's match lies over the keys until Escape closes the list.
    view.key(Qt::Key_Escape);
    view.click("dial-key-1");
    settle();
    EXPECT_EQ(dialer.text(), QStringLiteral("5551"));
    EXPECT_EQ(shown(), QStringLiteral("5551"));

    // The cursor after the first digit: the key goes there and the cursor follows it.
    view.key(Qt::Key_Home);
    // Home and Right put the cursor after the first 5. Inserting 2 there turns 5551 into 52551 and
    // moves the cursor to 2.
    view.key(Qt::Key_Right);
    view.click("dial-key-2");
    settle();
    EXPECT_EQ(shown(), QStringLiteral("52551"));
    EXPECT_EQ(cursor(), 2);
    // The click on the pad key must not take the focus from the field, or typing could not
    // continue.
    EXPECT_TRUE(field()->hasActiveFocus());

    // "25" selected: a key replaces it, and backspace removes the digit before the cursor.
    view.key(Qt::Key_Left);
    // The cursor has moved back to 1, so two steps with Shift cover positions 1 to 3. Replacing
    // them with 9 turns 52551 into 5951, with the cursor after the 9.
    QTest::keyClick(&view.view(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view.view(), Qt::Key_Right, Qt::ShiftModifier);
    view.click("dial-key-9");
    settle();
    EXPECT_EQ(shown(), QStringLiteral("5951"));
    EXPECT_EQ(cursor(), 2);
    // With nothing selected, backspace removes the 9 in front of the cursor, which leaves 551 and
    // the cursor at 1.
    view.click("dial-pad-backspace");
    settle();
    EXPECT_EQ(shown(), QStringLiteral("551"));
    EXPECT_EQ(cursor(), 1);
    EXPECT_EQ(dialer.text(), shown());
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// Unlike Escape, a press elsewhere closes the list and gives up the focus but keeps the typed
// text.
TEST_F(CallViewsTest, APressOutsideTheFieldAndItsListClosesTheListAndTakesTheFocus) {
    IdleDialerModel& dialer = calls.dialer(DialerPresentation::header);
    QmlView view("qrc:/Nembra/Calls/DesktopIdleDialer.qml", {{"model", objectOf(&dialer)}},
                 {400, 500});
    settle();
    view.click("header-dial-input");
    view.typeText("ann");
    settle();
    QQuickItem* results = view.find("header-contact-results");
    ASSERT_TRUE(results->isVisible());
    // Presses on the field and on the list keep both.
    view.click("header-dial-input");
    // A point just below the list's top edge, halfway across, so the press lands on the list and
    // not on the field above it.
    QTest::mouseClick(&view.view(), Qt::LeftButton, {},
                      results->mapToScene({results->width() / 2, 4}).toPoint());
    settle();
    EXPECT_TRUE(results->isVisible());
    EXPECT_TRUE(view.find("header-dial-input")->hasActiveFocus());
    // Near the bottom right corner of the 400 by 500 window, clear of both the field and the list.
    QTest::mouseClick(&view.view(), Qt::LeftButton, {}, QPoint(390, 490));
    settle();
    EXPECT_FALSE(results->isVisible());
    EXPECT_FALSE(view.find("header-dial-input")->hasActiveFocus());
    EXPECT_EQ(dialer.text(), QStringLiteral("ann"));
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// Company and cloud matches show their photos; a cloud match is marked and says so.
TEST_F(CallViewsTest, MatchRowsShowPhotosAndMarkCloudContacts) {
    // The reference serves twice: the cloud contact carries it, and its text form is the key under
    // which the fake source holds the photo.
    const AvatarReference stored{.path = QStringLiteral("avatars/acc1/u9/avatar.png"),
                                 .revision = QStringLiteral("2026-12-01T10:00:00Z")};
    FakeDialerCloudSearch cloud;
    cloud.found = {
        CloudContact{.id = "k1", .name = "Ann Cloud", .phones = {"+15550101"}, .avatar = stored}};
    // Set before the test first asks for the header dialer, so the search is there when the dialer
    // is used.
    calls.cloudSearch = &cloud;
    QmlView view("qrc:/Nembra/Calls/DesktopIdleDialer.qml",
                 {{"model", objectOf(&calls.dialer(DialerPresentation::header))}}, {400, 500});
    FakeAvatarPhotoSource photos;
    // The company contact's photo is stored under its user id, the cloud contact's under its
    // avatar reference, so both ways of finding a photo are exercised.
    photos.photos.insert(QStringLiteral("user:u1"), testPng(8, 8));
    photos.photos.insert(avatarReferenceText(stored), testPng(8, 8));
    // The source has to be in place before typing creates the rows that ask for photos.
    avatarsOf(*view.view().engine()).setSource(&photos);
    view.click("header-dial-input");
    view.typeText("ann");
    settle();
    for (const QString row : {"header-contact-u1", "header-contact-cloud:k1"}) {
        QQuickItem* item = view.find(row);
        ASSERT_NE(item, nullptr) << row.toStdString();
        auto* photo = item->findChild<QQuickItem*>("avatar-photo");
        ASSERT_NE(photo, nullptr);
        // A photo may arrive after the row is built, so its visibility is awaited and not read
        // once.
        EXPECT_TRUE(processEventsUntil([&] { return photo->isVisible(); }, 5000))
            << row.toStdString();
    }
    auto* mark = view.find("header-contact-cloud:k1")->findChild<QQuickItem*>("dialer-cloud-mark");
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    QObject* tip = nullptr;
    // A tool tip is a popup and not a visual item, so it is searched for among the plain object
    // children by its class name.
    for (QObject* child : mark->findChildren<QObject*>()) {
        if (child->inherits("QQuickToolTip"))
            tip = child;
    }
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->property("text").toString(), QStringLiteral("Cloud contact"));
    // Moves the pointer to a spot inside the mark. The tip may appear after a delay, hence the
    // wait that follows.
    QTest::mouseMove(&view.view(), mark->mapToScene({6, 6}).toPoint());
    EXPECT_TRUE(processEventsUntil([&] { return tip->property("visible").toBool(); }, 3000));
    // The photo source is declared after the view and so is destroyed before it. Detaching it here
    // keeps the engine from holding a pointer to a source that is gone.
    avatarsOf(*view.view().engine()).setSource(nullptr);
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

// A ringing call leaves the pad in idle mode, yet no new call can be placed. The number is empty
// as well, but the button gives the ringing call as the reason, and the digit keys are disabled
// too.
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
