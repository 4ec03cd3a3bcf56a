/*
 * Tests the models behind the idle dialer, the active call view, the conference panel and the
 * transfer picker, without any user interface. Input goes into a model method, and the test reads
 * the model's properties and what reached the fakes for voice, cloud search, three-way calling and
 * the conference flow. The call models share the fixture's controller, so a published voice state
 * or a changed three-way field shows in them without further calls. The picker and dialer searches
 * are checked against one shared set of directory searches, which keeps their results alike.
 */
#include <gtest/gtest.h>

#include "../application/call_controller_fixture.h"
#include "lib/features/calls/presentation/call_view_model.h"
#include "lib/features/calls/presentation/conference_panel_model.h"
#include "lib/features/calls/presentation/dialer_cloud_search.h"
#include "lib/features/calls/presentation/idle_dialer_model.h"
#include "lib/features/calls/presentation/transfer_picker_model.h"
#include "support/company_directory_searches.h"
#include "support/ui/fake_conference_flow.h"
#include "support/ui/fake_dialer_cloud_search.h"

namespace nembra::testing {
namespace {

// Reduces model rows to their ids, in row order, so that searches can be compared as plain lists.
// A row without an id gives an empty string.
QStringList rowIds(const QVariantList& rows) {
    QStringList ids;
    for (const QVariant& row : rows)
        ids.append(row.toMap().value("id").toString());
    return ids;
}

class IdleDialerModelTest : public CallControllerTest {
protected:
    // Builds the dialer on first use. The presentation counts on that first call alone; later
    // calls return the same model and ignore the argument.
    IdleDialerModel& dialer(DialerPresentation presentation = DialerPresentation::header) {
        if (!dialer_) {
            dialer_ = std::make_unique<IdleDialerModel>(IdleDialerModel::Services{
                .controller = controller(),
                .presentation = presentation,
                .startCall = [this](const DialerCall& call) { started.append(call); },
                .viewCloudMatches = [this](const QString& query) { viewed.append(query); },
                .cloudSearch = &cloud});
            // The second extension begins with the first, so typing 201 matches both contacts
            // while a name matches one.
            dialer_->setContacts(
                {Contact({.id = "c1", .name = "Ann Lee", .extension = "201", .initials = "AL"}),
                 Contact({.id = "c2", .name = "Bo", .extension = "2015", .initials = "B"})});
        }
        return *dialer_;
    }

    void type(const QString& text) {
        // Edits with the cursor behind the last character, as after normal typing.
        dialer().edit(text, int(text.size()), int(text.size()), false);
    }

    FakeDialerCloudSearch cloud;
    QList<DialerCall> started;
    QStringList viewed;
    // Declared last so that it is destroyed before the fake search and the lists its callbacks
    // write to.
    std::unique_ptr<IdleDialerModel> dialer_;
};

TEST_F(IdleDialerModelTest, FormatsEditsAndTellsTheCloudSearch) {
    QList<std::pair<int, int>> placed;
    QObject::connect(&dialer(), &IdleDialerModel::cursorPlaced, [&placed](int start, int end) {
        placed.append({start, end});
    });
    // The input has 11 characters and the formatted text 6, so the cursor moves from 11 to 6 and
    // is reported once.
    dialer().edit("+1 (20) 1-5", 11, 11, false);
    EXPECT_EQ(dialer().text(), QStringLiteral("+12015"));
    EXPECT_EQ(placed, (QList<std::pair<int, int>>{{6, 6}}));
    EXPECT_EQ(cloud.queries.last(), QStringLiteral("+12015"));
    // An edit that formatting leaves alone leaves the field's cursor alone too.
    dialer().edit("+120153", 7, 7, false);
    EXPECT_EQ(placed.size(), 1);
    // With the last argument true, the cloud query goes out empty although the text is An, while
    // the results stay visible.
    dialer().edit("An", 2, 2, true);
    EXPECT_EQ(cloud.queries.last(), QString());
    EXPECT_TRUE(dialer().resultsShown());
}

TEST_F(IdleDialerModelTest, EnterCallsTheOneDirectoryMatchAndClearsTheField) {
    dialer().edit("Ann", 3, 3, false);
    // Nothing is selected, but the text matches a single contact, so Enter calls that contact and
    // not the typed text.
    dialer().submit();
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first(), (DialerCall{"Ann Lee", "201", "AL"}));
    EXPECT_EQ(dialer().text(), QString());
    EXPECT_FALSE(dialer().resultsShown());
    EXPECT_EQ(cloud.queries.last(), QString());
}

TEST_F(IdleDialerModelTest, ArrowsSelectAndEnterCallsTheSelection) {
    dialer().edit("201", 3, 3, false);
    // Nothing is selected at first, so one step down lands on row 0. The third step stays on row
    // 1, the last match, instead of wrapping around.
    EXPECT_EQ(dialer().moveSelection(1), 0);
    EXPECT_EQ(dialer().moveSelection(1), 1);
    EXPECT_EQ(dialer().moveSelection(1), 1);
    dialer().submit();
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first().name, QStringLiteral("Bo"));
}

TEST_F(IdleDialerModelTest, PadKeysReplaceANameAndBackspaceRemovesAGrapheme) {
    // The keypad presentation has to be given here, on the call that builds the model.
    dialer(DialerPresentation::keypad).edit("Ann", 3, 3, false);
    // A digit does not join a typed name: Ann is replaced as a whole, giving 5 and not Ann5.
    dialer().appendDigit("5");
    EXPECT_EQ(dialer().text(), QStringLiteral("5"));
    EXPECT_EQ(dialer().selectionStart(), 1);
    EXPECT_EQ(feedback->count("dtmf 5"), 1);
    // With the cursor at the front, the digit goes in before the 5 and the cursor ends up behind
    // the new digit, at 1.
    dialer().setSelection(0, 0);
    dialer().appendDigit("3");
    EXPECT_EQ(dialer().text(), QStringLiteral("35"));
    EXPECT_EQ(dialer().selectionEnd(), 1);
    // The selection is replaced whichever way it was dragged; backspace removes it.
    dialer().setSelection(2, 1);
    dialer().appendDigit("7");
    EXPECT_EQ(dialer().text(), QStringLiteral("37"));
    dialer().setSelection(0, 2);
    dialer().backspace();
    EXPECT_EQ(dialer().text(), QString());
    dialer().appendDigit("3");
    // A selection of -1 stands for no known cursor; backspace then still removes the last
    // character.
    dialer().setSelection(-1, -1);
    dialer().backspace();
    EXPECT_EQ(dialer().text(), QString());
    // The emoji is a thumb and a skin tone, two UTF-16 units each, which with the four before it
    // makes 8. One backspace must remove all four units, or a broken character would remain.
    dialer().edit(QStringLiteral("Zoë 👍🏽"), 8, 8, false);
    dialer().backspace();
    EXPECT_EQ(dialer().text(), QStringLiteral("Zoë "));
}

TEST_F(IdleDialerModelTest, EscapeClearsTheHeaderField) {
    dialer().edit("Ann", 3, 3, false);
    dialer().escape();
    EXPECT_EQ(dialer().text(), QString());
    EXPECT_FALSE(dialer().resultsShown());
}

TEST_F(IdleDialerModelTest, ANewCloudAccountClearsTheField) {
    dialer().edit("Ann", 3, 3, false);
    cloud.account = QStringLiteral("acct-2");
    // Calls the change listener by hand. The account is changed first, so that the model sees the
    // new one when it is told.
    cloud.listener();
    EXPECT_EQ(dialer().text(), QString());
    EXPECT_FALSE(dialer().resultsShown());
}

TEST_F(IdleDialerModelTest, WhileACallRingsNothingStartsAndTheTooltipSaysWhy) {
    dialer().edit("201", 3, 3, false);
    publish(ringingIn("in1"));
    EXPECT_FALSE(dialer().fieldEnabled());
    EXPECT_FALSE(dialer().callEnabled());
    EXPECT_EQ(dialer().callTooltip(), QStringLiteral("A call is ringing"));
    // Both ways of starting a call must be blocked, since disabling the field and button does not
    // stop a direct call.
    dialer().submit();
    dialer().dial();
    EXPECT_TRUE(started.isEmpty());
    callGone();
    // The typed number survives the ringing call: once it is gone, the tooltip and the last cloud
    // query refer to 201 again.
    EXPECT_EQ(dialer().callTooltip(), QStringLiteral("Call 201"));
    EXPECT_EQ(cloud.queries.last(), QStringLiteral("201"));
}

TEST_F(IdleDialerModelTest, ViewAllHandsOverTheCloudQuery) {
    dialer().edit("Ann", 3, 3, false);
    dialer().viewCloudMatches();
    EXPECT_EQ(viewed, QStringList{"Ann"});
    // Handing the query over also closes the result list in the dialer.
    EXPECT_FALSE(dialer().resultsShown());
}

// The dialer finds what every search finds, best match first, and nothing for a blank field.
TEST_F(IdleDialerModelTest, FindsColleaguesByTheDirectorySearch) {
    dialer().setContacts(searchDirectory());
    for (const DirectorySearch& search : directorySearches()) {
        type(search.text);
        QStringList found = rowIds(dialer().matchRows());
        // The dialer orders by best match while the expected ids are in directory order, so this
        // loop compares the contents alone. The ranking is checked below.
        found.sort();
        EXPECT_EQ(found, search.found) << search.kind;
    }
    type("ann");
    // The same search in directory order would put 5 last; here it comes first as the best match.
    EXPECT_EQ(rowIds(dialer().matchRows()), (QStringList{"5", "1", "3"}));
    type("  ");
    EXPECT_TRUE(dialer().matchRows().isEmpty());
}

TEST_F(CallControllerTest, CallViewModelReadsTheActiveCall) {
    CallViewModel view(controller());
    EXPECT_EQ(view.mode(), QStringLiteral("idle"));
    // The pad works without a call, because its keys then serve for entering a number. It is off
    // while a call connects and on again once it is active.
    EXPECT_TRUE(view.keysEnabled());
    publish(voiceCall("c1", VoiceCallDirection::outgoing, VoiceCallPhase::connecting));
    EXPECT_EQ(view.mode(), QStringLiteral("dialing"));
    EXPECT_FALSE(view.keysEnabled());
    inCall();
    EXPECT_EQ(view.mode(), QStringLiteral("active"));
    EXPECT_TRUE(view.keysEnabled());
    EXPECT_EQ(view.statusText(), QStringLiteral("IN CALL"));
    // Index 4 is the fifth key, counted from 0. Its accessible name says Send because the digit
    // goes into the running call.
    EXPECT_EQ(view.keys().at(4).toMap().value("accessibleName").toString(),
              QStringLiteral("Send 5"));
    EXPECT_EQ(view.dtmfLabel(), QStringLiteral("Call digits"));
    // The return value tells whether the key was taken. The second 1 is taken but adds no digit
    // because its last argument is true, and the 2 is refused because its middle argument is true,
    // which leaves 1#.
    EXPECT_TRUE(view.dtmfKey("1", false, false));
    EXPECT_TRUE(view.dtmfKey("1", false, true));
    EXPECT_FALSE(view.dtmfKey("2", true, false));
    EXPECT_FALSE(view.dtmfKey("a", false, false));
    EXPECT_TRUE(view.dtmfKey("#", false, false));
    EXPECT_EQ(view.dtmfDigits(), QStringLiteral("1#"));
    EXPECT_EQ(view.endLabel(), QStringLiteral("End call"));
    // The key size changes at a width of exactly 800: 799 still gives 56, and 800 gives 67.
    EXPECT_EQ(view.metrics(799, "active").value("keyDiameter").toDouble(), 56);
    EXPECT_EQ(view.metrics(800, "active").value("keyDiameter").toDouble(), 67);
}

TEST_F(CallControllerTest, TheFourthActionAddsACallOrRetriesTheThreeWaySetUp) {
    // One state of three-way calling with what the fourth action should then offer: whether it
    // retries, whether it can be used, and its label.
    struct Case {
        const char* name;
        FakeThreeWayCallControl::Fields threeWay;
        bool retry;
        bool actionable;
        const char* label;
    };
    // The reason replaces the label while set-up is not ready, and Add call returns when there is
    // none. A failed set-up offers the retry unless a request is running, in which case the action
    // is off altogether.
    const Case cases[] = {
        {"ready", {.canBegin = true}, false, true, "Add call"},
        {"not ready, with its reason",
         {.readiness = ThreeWayReadiness::preparing,
          .readinessMessage = QStringLiteral("Preparing three-way calling…")},
         false,
         false,
         "Preparing three-way calling…"},
        {"not ready, no reason",
         {.readiness = ThreeWayReadiness::unavailable},
         false,
         false,
         "Add call"},
        {"set-up failed",
         {.readiness = ThreeWayReadiness::failed},
         true,
         true,
         "Retry three-way calling setup"},
        {"set-up failed, request running",
         {.readiness = ThreeWayReadiness::failed, .working = true},
         false,
         false,
         "Add call"},
    };
    CallViewModel view(controller());
    inCall();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each change starts from default fields, so a row does not inherit values from the row
        // before it.
        threeWay.change(c.threeWay);
        EXPECT_EQ(view.retryOffered(), c.retry);
        EXPECT_EQ(view.canAddCall(), c.actionable);
        EXPECT_EQ(view.addCallLabel(), QString::fromUtf8(c.label));
    }

    // The same method serves both purposes. The counters show that a failed set-up leads to a
    // retry and no begin, and that a ready one leads to a begin and no further retry.
    threeWay.change({.readiness = ThreeWayReadiness::failed});
    view.addCallOrRetry();
    EXPECT_EQ(threeWay.retries, 1);
    EXPECT_EQ(threeWay.begins, 0);
    threeWay.change({.canBegin = true});
    view.addCallOrRetry();
    EXPECT_EQ(threeWay.retries, 1);
    EXPECT_EQ(threeWay.begins, 1);
}

TEST_F(CallControllerTest, AConnectedConferenceHeadsThePadWithItsParticipantCount) {
    CallViewModel view(controller());
    inCall();
    // Two participants are already reported, but until the conference is connected the header
    // still shows the caller.
    threeWay.change({.phase = ThreeWayPhase::dialing, .participantCount = 2});
    EXPECT_EQ(view.headerTitle(), controller().session()->name());
    EXPECT_EQ(view.headerSubtitle(), controller().session()->number());
    threeWay.change({.phase = ThreeWayPhase::connected, .participantCount = 3});
    EXPECT_EQ(view.headerInitials(), QStringLiteral("3W"));
    EXPECT_EQ(view.headerPhotoNumber(), QString());
    EXPECT_EQ(view.headerTitle(), QStringLiteral("Three-way call"));
    EXPECT_EQ(view.headerSubtitle(), QStringLiteral("3 participants"));
    EXPECT_EQ(view.statusText(), QStringLiteral("IN CONFERENCE"));
    // The count is left out and so returns to 0; the header shows that number instead of going
    // back to the caller.
    threeWay.change({.phase = ThreeWayPhase::connected});
    EXPECT_EQ(view.headerSubtitle(), QStringLiteral("0 participants"));
}

TEST_F(CallControllerTest, VideoAnswerAnswersAndTheVideoTogglesChangeNothing) {
    CallViewModel view(controller());
    publish(ringingIn("in1"));
    // The video toggles must not reach the voice service, so the list stays empty until the
    // answer. Answering with video then sends the plain answer request.
    view.toggleCamera();
    view.toggleScreenShare();
    EXPECT_TRUE(voice.requests.isEmpty());
    view.answerVideo();
    EXPECT_EQ(voice.requests, QStringList{"answer"});
}

TEST_F(CallControllerTest, ConferencePanelDialsTrimmedNumbersOnlyWhileSelecting) {
    inCall();
    FakeConferenceFlow flow;
    ConferencePanelModel panel(controller(), flow);
    // The panel is not told about changes to the flow; it reads the phase and the working flag
    // from it at each call.
    flow.phaseValue = ThreeWayPhase::selecting;
    flow.cancellable = true;
    EXPECT_EQ(panel.cancelLabel(), QStringLiteral("Cancel"));
    // The blank number is dropped, and the next one loses its spaces. Without a name the recorded
    // request ends in a space, as in "dial 301 ".
    panel.dial("   ");
    panel.dial(" 2015 ", "Bo");
    panel.dial("301");
    // A running request blocks dialing even in the selecting phase, and leaving that phase blocks
    // it even when nothing is running, so 401 and 501 never show up.
    flow.isWorking = true;
    panel.dial("401");
    flow.isWorking = false;
    flow.phaseValue = ThreeWayPhase::dialing;
    panel.dial("501");
    EXPECT_EQ(flow.requests, (QStringList{"dial 2015 Bo", "dial 301 "}));
    EXPECT_EQ(panel.cancelLabel(), QStringLiteral("Return to caller"));
    EXPECT_EQ(panel.rows().last().toMap().value("label").toString(), QStringLiteral("On hold"));
    flow.phaseValue = ThreeWayPhase::ending;
    EXPECT_FALSE(panel.endAllEnabled());
    // The conference is already ending, so a second request is suppressed and the count stays at
    // the two dials.
    panel.endAll();
    EXPECT_TRUE(panel.progressShown());
    EXPECT_EQ(flow.requests.size(), 2);
}

TEST_F(CallControllerTest, TransferPickerGoesFromModesToTargetAndSubmitsTrimmedTargets) {
    inCall();
    TransferPickerModel picker(controller());
    picker.setContacts({Contact({.id = "u1", .name = "Ann", .extension = "201", .initials = "A"}),
                        Contact({.id = "u2", .name = "Bo", .extension = "301", .initials = "B"})});
    controller().toggleTransferPicker();
    EXPECT_EQ(picker.content(), QStringLiteral("modes"));
    EXPECT_EQ(picker.heading(), QStringLiteral("TRANSFER CALL"));
    picker.selectMode("blind");
    EXPECT_EQ(picker.content(), QStringLiteral("target"));
    EXPECT_EQ(picker.heading(), QStringLiteral("BLIND TRANSFER"));
    EXPECT_EQ(picker.caption(), QStringLiteral("CONTACTS (2)"));
    picker.setTarget("   ");
    EXPECT_FALSE(picker.mainEnabled());
    picker.submit();
    EXPECT_EQ(voice.count("blindTransfer 201"), 0);
    // The target is stored as typed, space included, while the search ignores the space: 20
    // matches extension 201 but not 301.
    picker.setTarget(" 20");
    EXPECT_EQ(controller().transferTarget(), QStringLiteral(" 20"));
    EXPECT_EQ(picker.contactRows().size(), 1);
    EXPECT_EQ(picker.contactRows().first().toMap().value("accessibleName").toString(),
              QStringLiteral("Transfer Ann"));
    EXPECT_TRUE(picker.mainEnabled());
    picker.submit();
    // Submitting trims the text and sends 20 as typed; the one matching contact, 201, does not
    // replace it.
    EXPECT_TRUE(voice.requests.contains(QStringLiteral("blindTransfer 20")))
        << voice.requests.join(", ").toStdString();
}

// The pickers list what every search finds in the directory's order, everyone for a blank text.
TEST_F(CallControllerTest, TransferAndConferencePickersFindColleaguesByTheDirectorySearch) {
    inCall();
    TransferPickerModel picker(controller());
    FakeConferenceFlow flow;
    flow.phaseValue = ThreeWayPhase::selecting;
    ConferencePanelModel panel(controller(), flow);
    picker.setContacts(searchDirectory());
    panel.setContacts(searchDirectory());
    // The picker needs to be open with a mode chosen before it has a target to search by, whereas
    // the panel searches in the selecting phase.
    controller().toggleTransferPicker();
    picker.selectMode("blind");
    for (const DirectorySearch& search : directorySearches()) {
        picker.setTarget(search.text);
        panel.setSearch(search.text);
        // No sorting here, unlike in the dialer test: both pickers must keep the directory's own
        // order.
        EXPECT_EQ(rowIds(picker.contactRows()), search.found) << search.kind;
        EXPECT_EQ(rowIds(panel.contactRows()), search.found) << search.kind;
    }
    picker.setTarget(" ");
    panel.setSearch(" ");
    EXPECT_EQ(rowIds(picker.contactRows()), (QStringList{"1", "2", "3", "5", "6"}));
    EXPECT_EQ(rowIds(panel.contactRows()), (QStringList{"1", "2", "3", "5", "6"}));
}

TEST_F(CallControllerTest, TransferPickerShowsTheWarmProgress) {
    inCall();
    TransferPickerModel picker(controller());
    controller().toggleTransferPicker();
    picker.selectMode("warm");
    EXPECT_EQ(picker.mainLabel(), QStringLiteral("Start consult"));
    // The transfer phase alone switches the picker to its progress view; no consultation call is
    // published here.
    publish(activeCall("c1"), {.transferPhase = VoiceTransferPhase::consultRinging});
    EXPECT_EQ(picker.content(), QStringLiteral("progress"));
    EXPECT_EQ(picker.pillText(), QStringLiteral("Consult ringing"));
    EXPECT_EQ(picker.pillColor(), QStringLiteral("yellowInk"));
    // While the destination rings, the transfer cannot be completed and there is no second
    // connected leg to switch to.
    EXPECT_FALSE(picker.completeEnabled());
    EXPECT_FALSE(picker.switchShown());
    publish(activeCall("c1"), {.transferPhase = VoiceTransferPhase::completing});
    // Once the transfer is being completed, ending the consultation is no longer offered, as it
    // would cut into the running request.
    EXPECT_FALSE(picker.endConsultEnabled());
}

}  // namespace
}  // namespace nembra::testing
