/*
 * Drives SettingsScreenModel over a fake source and a clock moved by hand, without loading any
 * QML. A test sets fields of the source, calls the model, and reads back picker maps, toasts,
 * error signals or the calls the source recorded. Saves and audio-test closes stay pending until
 * source.release(), unless holdOperations or holdTests is turned off, and settle() then lets the
 * model go on. The usual order is therefore choose, check the saving state, release, settle, check
 * the outcome.
 */
#include "lib/features/softphone/presentation/screens/settings_screen_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "support/fake_time.h"
#include "support/ui/fake_settings_screen_source.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::FakeSettingsScreenSource;

// Several rounds are run because the end of one operation can start the next, as when a speaker
// save waits for a test to close. Fake time does not move here, so a toast cannot expire during
// this call.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// The caller-ID parts are the only ones that vary between tests. A std::nullopt number is a
// session without a chosen number, which the picker shows as "Default".
UserSession sessionWith(std::optional<QString> callerId, QList<QString> options) {
    return UserSession({.userId = "u1",
                        .firstName = "Ada",
                        .lastName = "Lovelace",
                        .callerIdNumber = std::move(callerId),
                        .callerIdOptions = std::move(options)});
}

class SettingsScreenModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureGuiApplication();
        // Each device takes a different path: d1 is the one selected here, d2 is in use elsewhere
        // and so needs a takeover, and d3 has neither flag nor username and gets a generic
        // description.
        source.userDevices = {
            UserDevice({.id = "d1", .name = "Desk", .username = "sip-d1", .isSelected = true}),
            UserDevice({.id = "d2", .name = "Laptop", .username = "sip-d2", .isInUse = true}),
            UserDevice({.id = "d3", .name = "Spare"})};
        source.userSession = sessionWith(" +15550001 ", {"+15550001", "+15550002"});
        // The list holds "system" itself and "hdmi" twice, so that merging can be seen: four
        // outputs must become three options.
        source.outputs = {{"system", "Default output"},
                          {"hdmi", "HDMI"},
                          {"hdmi", "HDMI again"},
                          {"usb", "USB headset"}};
        source.inputs = {{"usb-in", "USB headset"}};
    }

    // The model keeps using both objects. They belong to the fixture while each model is local to
    // a test body, so the model is gone before they are.
    FakeSettingsScreenSource source;
    testing::FakeTime time;
};

TEST_F(SettingsScreenModelTest, ColumnMath) {
    // 799 is the last width with a single column, which then takes all of it. From 800 on two
    // columns share the width less 16 between them: (800 - 16) / 2 = 392.
    EXPECT_FALSE(SettingsScreenModel::twoColumns(799));
    EXPECT_EQ(SettingsScreenModel::columnWidth(799), 799);
    EXPECT_TRUE(SettingsScreenModel::twoColumns(800));
    EXPECT_EQ(SettingsScreenModel::columnWidth(800), 392);
    // Content stops growing at 1100, and the columns are computed from that capped width: (1100 -
    // 16) / 2 = 542, not a share of 1400.
    EXPECT_EQ(SettingsScreenModel::contentWidth(1400), 1100);
    EXPECT_EQ(SettingsScreenModel::columnWidth(1400), 542);
}

TEST_F(SettingsScreenModelTest, PickerOptionsAndCurrentChoices) {
    SettingsScreenModel model(source, time);
    const auto devices = model.options(SettingsPicker::device);
    ASSERT_EQ(devices.size(), 3);
    EXPECT_EQ(devices[0].description, "sip-d1 · this computer");
    EXPECT_EQ(devices[1].description, "sip-d2 · registered elsewhere");
    EXPECT_EQ(devices[1].statusLabel, "In use");
    EXPECT_EQ(devices[2].description, "available softphone");
    EXPECT_EQ(model.selectedId(SettingsPicker::device), "d1");

    // Caller ID: "Default" first; blanks around the number do not hide its option.
    const auto callerIds = model.options(SettingsPicker::callerId);
    ASSERT_EQ(callerIds.size(), 3);
    EXPECT_EQ(callerIds[0].name, "Default");
    EXPECT_EQ(model.callerIdPicker().value("currentName").toString(), "+15550001");
    // The session is replaced without notify(), yet the next call shows the change: the picker map
    // is built from the source on every read.
    source.userSession = sessionWith(std::nullopt, {"+15550001"});
    EXPECT_EQ(model.callerIdPicker().value("currentName").toString(), "Default");
    // A number missing from the options falls back to the name "Default", but no tile is marked,
    // not even the "Default" one, so the list does not claim a choice the session does not hold.
    source.userSession = sessionWith("+19999", {"+15550001"});
    const QVariantMap unknown = model.callerIdPicker();
    EXPECT_EQ(unknown.value("currentName").toString(), "Default");
    for (const QVariant& tile : unknown.value("options").toList()) {
        EXPECT_FALSE(tile.toMap().value("selected").toBool());
    }

    // Speakers: "System default" first, repeated ids and "system" offered once.
    const auto speakers = model.options(SettingsPicker::speaker);
    QStringList ids;
    for (const auto& option : speakers) {
        ids.append(option.id);
    }
    // The first "hdmi" keeps its place and the second is dropped. The source's own "system" entry
    // merges into the leading option.
    EXPECT_EQ(ids, (QStringList{"system", "hdmi", "usb"}));
    EXPECT_FALSE(speakers[0].description.contains("macOS"));

    source.userDevices.clear();
    // With no devices the map still carries a name and a description, so the row has text to show.
    const QVariantMap empty = model.devicePicker();
    EXPECT_EQ(empty.value("currentName").toString(), "Select");
    EXPECT_EQ(empty.value("currentDescription").toString(), "No enabled softphone devices found");
}

TEST_F(SettingsScreenModelTest, CappedListHeights) {
    // The first number is the row count and the second the most rows shown. Both results fit 64 a
    // row less 4: 3 * 64 - 4 = 188 for six rows capped at three, and 2 * 64 - 4 = 124 for two.
    EXPECT_EQ(SettingsScreenModel::cappedListHeight(6, 3), 188);
    EXPECT_EQ(SettingsScreenModel::cappedListHeight(2, 3), 124);
    SettingsScreenModel model(source, time);
    // "Default" counts as a row. Five numbers make six rows, capped to three, and one number makes
    // two.
    source.userSession = sessionWith(std::nullopt, {"1", "2", "3", "4", "5"});
    EXPECT_EQ(model.callerIdPicker().value("listHeight").toInt(), 188);
    source.userSession = sessionWith(std::nullopt, {"1"});
    EXPECT_EQ(model.callerIdPicker().value("listHeight").toInt(), 124);
    EXPECT_EQ(model.devicePicker().value("listHeight").toInt(), -1);
}

TEST_F(SettingsScreenModelTest, TakeoverAsksAndCancelChangesNothing) {
    SettingsScreenModel model(source, time);
    model.togglePicker("device");
    // d2 is in use and not selected here, so choose() only raises the question. Nothing reaches
    // the source until the answer is yes.
    model.choose(SettingsPicker::device, "d2");
    EXPECT_EQ(model.takeoverTitle(), "Use Laptop here?");
    model.answerTakeover(false);
    EXPECT_TRUE(source.calls.isEmpty());
    // Cancelling leaves the picker open, so another device can be chosen right away.
    EXPECT_EQ(model.openPicker(), SettingsPicker::device);
    EXPECT_FALSE(model.isSaving(SettingsPicker::device));

    // A cancelled question can be raised again for the same device. Confirming it sends the
    // takeover variant of the save, which the fake records with its own suffix.
    model.choose(SettingsPicker::device, "d2");
    model.answerTakeover(true);
    EXPECT_EQ(source.calls, QStringList{"device:d2:takeover"});
    EXPECT_TRUE(model.isSaving(SettingsPicker::device));
    source.release();
    settle();
    EXPECT_EQ(model.toastMessage(), "Device: Laptop");
    EXPECT_EQ(model.openPicker(), std::nullopt);

    // The device this computer uses saves without a question.
    model.choose(SettingsPicker::device, "d1");
    EXPECT_FALSE(model.takeoverPending());
    EXPECT_EQ(source.calls.last(), "device:d1");
}

TEST_F(SettingsScreenModelTest, OverlappingSavesKeepTheirOwnMarkers) {
    SettingsScreenModel model(source, time);
    QSignalSpy errors(&model, &SettingsScreenModel::errorShown);
    // This save starts while operations are still held and stays pending. Holding is switched off
    // only afterwards, so the device save below starts later but ends first.
    model.choose(SettingsPicker::callerId, "+15550002");
    source.holdOperations = false;
    model.choose(SettingsPicker::device, "d3");
    settle();
    // The device save ended; the caller-ID save still runs and keeps its spinner.
    EXPECT_FALSE(model.isSaving(SettingsPicker::device));
    EXPECT_TRUE(model.isSaving(SettingsPicker::callerId));
    EXPECT_EQ(model.toastMessage(), "Device: Spare");
    // Tiles of a saving row do not react; audio tests wait for every save.
    model.choose(SettingsPicker::callerId, "");
    model.testSpeaker();
    EXPECT_EQ(source.calls, (QStringList{"callerId:+15550002", "device:d3"}));
    EXPECT_TRUE(source.tests.empty());

    // Set while the caller-ID save is still pending, so that save fails on release. Its exception
    // text reaches errorShown unchanged, unlike the fixed texts used for audio tests and sign-out.
    source.failure = std::make_exception_ptr(std::runtime_error("The number was refused."));
    source.release();
    settle();
    EXPECT_FALSE(model.isSaving(SettingsPicker::callerId));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), "The number was refused.");
}

TEST_F(SettingsScreenModelTest, TheLaterToastStaysItsFullTime) {
    source.holdOperations = false;
    SettingsScreenModel model(source, time);
    model.choose(SettingsPicker::callerId, "+15550002");
    settle();
    // The second toast appears 2000 ms after the first. At 4000 ms it is 2000 ms old and must
    // still show, and at 4400 ms it must be gone. If the first toast's timer were left running, it
    // would fire by 2400 ms and wipe the second one early.
    time.advance(std::chrono::milliseconds(2000));
    model.choose(SettingsPicker::device, "d3");
    settle();
    time.advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(model.toastMessage(), "Device: Spare");
    time.advance(std::chrono::milliseconds(400));
    EXPECT_EQ(model.toastMessage(), "");
}

TEST_F(SettingsScreenModelTest, AudioTestIsRefusedDuringACallAndStoppedByOne) {
    SettingsScreenModel model(source, time);
    QSignalSpy errors(&model, &SettingsScreenModel::errorShown);
    source.inCall = true;
    // The running call is checked before the source is asked, so no test is ever opened and the
    // user gets an error instead.
    model.testSpeaker();
    EXPECT_TRUE(source.tests.empty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), SettingsScreenModel::kCallRunning);

    source.inCall = false;
    model.testSpeaker();
    settle();
    ASSERT_EQ(source.tests.size(), 1u);
    EXPECT_TRUE(source.lastTest().playback);
    EXPECT_TRUE(model.isTestingSpeaker());
    EXPECT_EQ(model.toastMessage(), "Speak to hear yourself through the selected speaker.");
    source.lastTest().callbacks.level(0.7);
    EXPECT_EQ(model.microphoneLevel(), 0.7);

    source.inCall = true;
    // notify() makes the model look at the source again and find the call. The flags and the level
    // reset at once, although the source finishes closing the test only after release().
    source.notify();
    EXPECT_FALSE(model.isTestingSpeaker());
    EXPECT_FALSE(model.isTestingMicrophone());
    EXPECT_EQ(model.microphoneLevel(), 0);
    // A late level of the stopped test changes nothing.
    source.lastTest().callbacks.level(0.9);
    EXPECT_EQ(model.microphoneLevel(), 0);
    source.release();
    settle();
    EXPECT_TRUE(source.lastTest().closed);
}

TEST_F(SettingsScreenModelTest, AnOvertakingStartLeavesOneTestAfterTheClose) {
    SettingsScreenModel model(source, time);
    model.toggleMicrophoneTest();
    settle();
    ASSERT_EQ(source.tests.size(), 1u);
    EXPECT_FALSE(source.lastTest().playback);
    // Stop the first test; its close waits. Two starts follow while it closes.
    model.toggleMicrophoneTest();
    model.toggleMicrophoneTest();
    model.testSpeaker();
    settle();
    // A new test must not open while the old one is closing, so the count stays at one however
    // many starts were asked for.
    EXPECT_EQ(source.tests.size(), 1u);
    source.release();
    settle();
    // Only the last request survives the wait: the count goes from one to two, and the new test is
    // the speaker's. The microphone start in between never reached the source.
    ASSERT_EQ(source.tests.size(), 2u);
    EXPECT_TRUE(source.tests[0].closed);
    EXPECT_TRUE(source.lastTest().playback);
    EXPECT_TRUE(model.isTestingSpeaker());
}

TEST_F(SettingsScreenModelTest, AFailedStartOrAnErrorStopsTheTest) {
    SettingsScreenModel model(source, time);
    QSignalSpy errors(&model, &SettingsScreenModel::errorShown);
    // Closes now end without release(), so the stops in this test need none.
    source.holdTests = false;
    // The reason for the failed start is not shown. The user sees the fixed kAudioTestFailed text
    // instead.
    source.startFailure = std::make_exception_ptr(std::runtime_error("no microphone"));
    model.toggleMicrophoneTest();
    settle();
    EXPECT_FALSE(model.isTestingMicrophone());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), SettingsScreenModel::kAudioTestFailed);

    source.startFailure = nullptr;
    model.toggleMicrophoneTest();
    settle();
    EXPECT_TRUE(model.isTestingMicrophone());
    // An error can also arrive after a good start, through the callback. It ends the test in the
    // same way and gives the second error signal.
    source.lastTest().callbacks.error(std::make_exception_ptr(std::runtime_error("lost")));
    settle();
    EXPECT_FALSE(model.isTestingMicrophone());
    EXPECT_EQ(errors.size(), 2);
}

TEST_F(SettingsScreenModelTest, SpeakerChoiceStopsARunningTestFirst) {
    SettingsScreenModel model(source, time);
    model.toggleMicrophoneTest();
    settle();
    model.choose(SettingsPicker::speaker, "usb");
    settle();
    EXPECT_FALSE(model.isTestingMicrophone());
    EXPECT_TRUE(source.calls.isEmpty());  // waits for the close
    // Two releases are needed. This one ends the close, which lets the model send the speaker
    // save; that save is then held in turn until the next release.
    source.release();
    settle();
    EXPECT_EQ(source.calls, QStringList{"speaker:usb"});
    source.release();
    settle();
    EXPECT_EQ(model.toastMessage(), "Speaker: USB headset");
}

TEST_F(SettingsScreenModelTest, MeterBars) {
    struct Case {
        double level;
        int lit;
    };
    // An empty colour means an unlit bar, so counting the others gives the lit ones. The count is
    // not simply rounded up: 0.5 lights 8 bars and 0.95 lights 17, while only the full level here
    // lights 18.
    for (const Case c : {Case{0.0, 0}, Case{0.5, 8}, Case{0.95, 17}, Case{1.0, 18}}) {
        int lit = 0;
        for (int index = 1; index <= SettingsScreenModel::kMeterBars; ++index) {
            lit += SettingsScreenModel::meterBarColor(index, c.level, true).isEmpty() ? 0 : 1;
        }
        EXPECT_EQ(lit, c.lit) << c.level;
    }
    // The colour depends on the bar's position: green up to 12, yellow from 13, and coral at 18.
    // With the last argument false a bar stays unlit even at full level.
    EXPECT_EQ(SettingsScreenModel::meterBarColor(12, 1, true), "green");
    EXPECT_EQ(SettingsScreenModel::meterBarColor(13, 1, true), "yellow");
    EXPECT_EQ(SettingsScreenModel::meterBarColor(18, 1, true), "coral");
    EXPECT_EQ(SettingsScreenModel::meterBarColor(1, 1, false), "");
}

TEST_F(SettingsScreenModelTest, SupportRowsAndFooter) {
    SettingsScreenModel model(source, time);
    // The rows are built anew on each call, so this follows the source's fields without notify().
    auto api = [&] { return model.supportRows().at(0).toMap().value("value").toString(); };
    EXPECT_EQ(api(), "Not yet verified");
    source.lastSync = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(api(), "Connected");
    // Earlier fields stay set, which shows the precedence: a sync message outranks a past sync,
    // and a running sync outranks both.
    source.syncMessage = "Showing saved data.";
    EXPECT_EQ(api(), "Saved data");
    EXPECT_EQ(model.supportRows().at(0).toMap().value("color").toString(), "yellow");
    source.syncRunning = true;
    EXPECT_EQ(api(), "Refreshing");
    // A refresh asked for while one is running is dropped, so the source records no call.
    model.refreshAccountData();
    EXPECT_TRUE(source.calls.isEmpty());

    source.phase = VoiceConnectionPhase::failed;
    source.sipErrorText = "403 Forbidden";
    const QVariantMap registration = model.supportRows().at(1).toMap();
    EXPECT_EQ(registration.value("value").toString(), "Registration failed");
    EXPECT_EQ(registration.value("sublabel").toString(), "403 Forbidden");

    EXPECT_EQ(model.versionText(), "Nembra · Loading version…");
    source.version = "Version 1.2 (build 7)";
    EXPECT_EQ(model.versionText(), "Nembra · Version 1.2 (build 7)");
}

TEST_F(SettingsScreenModelTest, SignOutFailureShowsItsOwnText) {
    SettingsScreenModel model(source, time);
    QSignalSpy errors(&model, &SettingsScreenModel::errorShown);
    // This text must not reach the user; sign-out replaces it with its own message.
    source.failure = std::make_exception_ptr(std::runtime_error("vault locked"));
    model.signOut();
    source.release();
    settle();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), SettingsScreenModel::kSignOutFailed);
}

TEST_F(SettingsScreenModelTest, ClosingThePageClosesARunningTest) {
    // Held by pointer so that the model can be destroyed while its test is still running.
    auto model = std::make_unique<SettingsScreenModel>(source, time);
    model->toggleMicrophoneTest();
    settle();
    model.reset();
    // The listener is removed during destruction, before the close has ended. The close then has
    // to finish without the model, and the test object must still be freed.
    EXPECT_TRUE(source.listeners.empty());
    source.release();
    settle();
    EXPECT_TRUE(source.lastTest().closed);
    EXPECT_TRUE(source.lastTest().destroyed);
}

}  // namespace
}  // namespace nembra
