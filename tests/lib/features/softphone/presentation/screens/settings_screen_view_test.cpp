/*
 * Loads the settings page in QML over a real SettingsScreenModel and a fake source, and works it
 * by object name. Clicks travel from the view through the model to the source, and the tests read
 * the outcome from the model, the recorded calls or the items themselves. The source holds its
 * operations until release(), so states in between can be seen. Any QML warning fails the test
 * that caused it.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>

#include "lib/features/softphone/presentation/screens/settings_screen_model.h"
#include "support/fake_time.h"
#include "support/ui/fake_settings_screen_source.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::QmlView;

constexpr auto kScreenUrl = "qrc:/Nembra/Softphone/Screens/SettingsScreen.qml";

class SettingsScreenViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureGuiApplication();
        source.userDevices = {
            UserDevice({.id = "d1", .name = "Desk", .isSelected = true}),
            UserDevice({.id = "d2", .name = "Laptop", .username = "sip-d2", .isInUse = true})};
    }
    void TearDown() override {
        // A broken binding only logs a warning and would otherwise pass unseen. The view is local
        // to the test body, so it is already destroyed when this runs.
        EXPECT_TRUE(warnings_.list().isEmpty()) << warnings_.list().join('\n').toStdString();
    }
    void settle() {
        // Opened rows are laid out on the next frame.
        QTest::qWait(30);
    }

    testing::QmlWarnings warnings_;
    testing::FakeSettingsScreenSource source;
    testing::FakeTime time;
};

TEST_F(SettingsScreenViewTest, TakeoverDialogCancelAndConfirm) {
    // Declared before the view, so the QML that points at the model is destroyed first.
    SettingsScreenModel model(source, time);
    QmlView view(kScreenUrl, {{"model", QVariant::fromValue(&model)}}, {980, 680});
    settle();
    // 980 - 48 = 932 is above the 800 limit, so this window size shows the page in two columns.
    EXPECT_TRUE(SettingsScreenModel::twoColumns(980 - 48));
    view.click("settings-picker-device-header");
    settle();
    view.click("settings-option-d2");
    settle();
    ASSERT_TRUE(model.takeoverPending());
    view.click("settings-takeover-cancel");
    settle();
    EXPECT_FALSE(model.takeoverPending());
    EXPECT_TRUE(source.calls.isEmpty());
    EXPECT_EQ(model.openPicker(), SettingsPicker::device);

    // The picker stayed open after the cancel, so the option can be clicked again without opening
    // the header first.
    view.click("settings-option-d2");
    settle();
    view.click("settings-takeover-confirm");
    settle();
    EXPECT_EQ(source.calls, QStringList{"device:d2:takeover"});
    EXPECT_TRUE(view.find("settings-picker-device-saving")->isVisible());
    source.release();
    settle();
}

TEST_F(SettingsScreenViewTest, SupportRowsAreReadAsLabelAndValue) {
    SettingsScreenModel model(source, time);
    QmlView view(kScreenUrl, {{"model", QVariant::fromValue(&model)}});
    settle();
    const auto accessibleName = [&](const char* key) {
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(
            view.find(QStringLiteral("settings-support-") + key));
        // The fallback text makes a row without an accessible interface fail the comparison
        // readably instead of crashing on null.
        return row != nullptr ? row->text(QAccessible::Name) : QStringLiteral("(not accessible)");
    };
    for (const QVariant& row : model.supportRows()) {
        const QVariantMap fields = row.toMap();
        const QString key = fields.value("key").toString();
        // A row with an action is read by its label alone. The others add the value after a comma,
        // since it is the information they carry.
        const QString expected =
            fields.contains("action")
                ? fields.value("label").toString()
                : fields.value("label").toString() + ", " + fields.value("value").toString();
        EXPECT_EQ(accessibleName(key.toUtf8().constData()), expected) << key.toStdString();
    }
}

TEST_F(SettingsScreenViewTest, MicrophoneTestLightsTheMeter) {
    SettingsScreenModel model(source, time);
    QmlView view(kScreenUrl, {{"model", QVariant::fromValue(&model)}});
    settle();
    view.click("settings-picker-microphone-header");
    settle();
    view.click("settings-microphone-test");
    settle();
    ASSERT_EQ(source.tests.size(), 1u);
    source.lastTest().callbacks.level(1.0);
    settle();
    // At full level each bar needs a colour: the first check rules out invalid entries, the second
    // the empty strings that mean unlit.
    EXPECT_EQ(model.meterBars().count(QVariant()), 0);
    EXPECT_FALSE(model.meterBars().contains(QString()));
    view.click("settings-microphone-test");
    settle();
    EXPECT_FALSE(model.isTestingMicrophone());
    source.release();
    settle();
}

}  // namespace
}  // namespace nembra
