/*
 * Drives the profile photo settings panel in a real QML view over a real controller and model,
 * with storage, time and the file picker replaced by fakes. The fixture opens a user session on
 * the controller and then builds the model on top of it. The test hands that model to the panel,
 * clicks items by name and lets the event loop run before it reads them. A QML warning collected
 * along the way fails the test at teardown.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/features/avatars/application/avatar_controller.h"
#include "lib/features/avatars/presentation/profile_photo_model.h"
#include "support/fake_avatar_storage.h"
#include "support/fake_time.h"
#include "support/test_png.h"
#include "support/ui/fake_photo_file_picker.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::FakePhotoFilePicker;

constexpr auto kPanelUrl = "qrc:/Nembra/Avatars/ProfilePhotoSettings.qml";

class ProfilePhotoViewTest : public ::testing::Test {
protected:
    ProfilePhotoViewTest() {
        testing::ensureGuiApplication();
        controller = std::make_unique<AvatarController>(
            std::make_unique<testing::FakeAvatarStorage>(), time, time, log);
        controller->setSession(
            UserSession({.userId = "usr1", .accountId = "acc1", .accountName = "acme"}));
        model = std::make_unique<ProfilePhotoModel>(*controller, picker, "AL", "usr1", log);
    }
    // The model was built on a reference to the controller, so it is destroyed first, and the
    // controller is disposed only once nothing uses it.
    ~ProfilePhotoViewTest() override {
        EXPECT_TRUE(warnings_.list().isEmpty()) << warnings_.list().join('\n').toStdString();
        model.reset();
        controller->dispose();
    }
    // Runs the event loop for 30 ms, so that bindings and the loading of the preview image can
    // catch up before a test reads the items.
    void settle() { QTest::qWait(30); }

    testing::QmlWarnings warnings_;
    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    std::unique_ptr<AvatarController> controller;
    FakePhotoFilePicker picker;
    std::unique_ptr<ProfilePhotoModel> model;
};

TEST_F(ProfilePhotoViewTest, ChooseShowsThePreviewAndCancelDropsIt) {
    testing::QmlView view(kPanelUrl, {{"model", QVariant::fromValue(model.get())}});
    settle();
    EXPECT_FALSE(view.find("profile-photo-save")->isVisible());

    // A cancelled dialog changes nothing.
    view.click("profile-photo-choose");
    settle();
    EXPECT_EQ(view.find("profile-photo-message")->property("text").toString(), "");

    // From here on the picker returns a file. At the first click none was set, which the panel
    // took as a cancelled dialog.
    picker.file = FakePhotoFilePicker::File{.path = "/me.png", .bytes = testing::testPng(80, 80)};
    view.click("profile-photo-choose");
    settle();
    QQuickItem* preview = view.find("profile-photo-preview");
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->property("status").toInt(), 1);  // Image.Ready
    EXPECT_TRUE(view.find("profile-photo-save")->isVisible());
    view.click("profile-photo-cancel");
    settle();
    EXPECT_FALSE(model->hasSelection());
    EXPECT_FALSE(view.find("profile-photo-save")->isVisible());
}

}  // namespace
}  // namespace nembra
