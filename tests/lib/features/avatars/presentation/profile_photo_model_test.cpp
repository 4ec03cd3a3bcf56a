/*
 * Tests the model behind the profile photo screen with a real AvatarController on fake storage and
 * a fake file picker. Choosing a file reads and checks it and holds it as a preview; saving hands
 * it to the controller, and the outcome comes back as a message. These steps finish through the
 * event loop, so tests call settle before they look at results. A session change in the controller
 * also reaches the model and discards what the former user chose.
 */
#include "lib/features/avatars/presentation/profile_photo_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/features/avatars/application/avatar_controller.h"
#include "support/fake_avatar_storage.h"
#include "support/fake_time.h"
#include "support/test_png.h"
#include "support/ui/fake_photo_file_picker.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::FakePhotoFilePicker;

UserSession sessionOf(const QString& userId) {
    return UserSession({.userId = userId, .accountId = "acc1", .accountName = "acme"});
}

// Runs several rounds because handling one event can post others that a single round might leave
// waiting.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

class ProfilePhotoModelTest : public ::testing::Test {
protected:
    ProfilePhotoModelTest() {
        testing::ensureGuiApplication();
        auto owned = std::make_unique<testing::FakeAvatarStorage>();
        storage = owned.get();
        controller = std::make_unique<AvatarController>(std::move(owned), time, time, log);
        controller->setSession(sessionOf("usr1"));
        model = std::make_unique<ProfilePhotoModel>(*controller, picker, "AL", "usr1", log);
    }
    // The model holds a reference to the controller, so it has to go before the controller is
    // disposed.
    ~ProfilePhotoModelTest() override {
        model.reset();
        controller->dispose();
    }

    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    testing::FakeAvatarStorage* storage = nullptr;
    std::unique_ptr<AvatarController> controller;
    FakePhotoFilePicker picker;
    std::unique_ptr<ProfilePhotoModel> model;
};

TEST_F(ProfilePhotoModelTest, ChoosingAPngPreviewsItUntilSaved) {
    EXPECT_EQ(model->chooseLabel(), "Choose photo");
    EXPECT_EQ(model->detailLine(), "PNG · up to 5 MB");
    const QByteArray png = testing::testPng(300, 200);
    picker.file = FakePhotoFilePicker::File{.path = "/home/ada/Pictures/me.png", .bytes = png};
    model->choose();
    settle();
    EXPECT_EQ(picker.filters, QStringList{"PNG photo|png|Choose photo"});
    ASSERT_TRUE(model->hasSelection());
    EXPECT_EQ(*model->selectedBytes(), png);
    EXPECT_EQ(model->detailLine(), "me.png");
    EXPECT_TRUE(model->previewSource().startsWith("data:image/png;base64,"));
    // Choosing gives a preview and nothing more; the upload starts with save.
    EXPECT_TRUE(storage->calls.filter("upload").isEmpty());

    model->save();
    settle();
    EXPECT_EQ(storage->calls.filter("upload").size(), 1);
    // A successful save clears the selection, and the labels change because the user now has a
    // photo that can be replaced or removed.
    EXPECT_FALSE(model->hasSelection());
    EXPECT_EQ(model->message(), "Photo saved.");
    EXPECT_FALSE(model->messageIsFailure());
    EXPECT_EQ(model->chooseLabel(), "Change photo");
    EXPECT_TRUE(model->showRemove());

    model->remove();
    settle();
    EXPECT_EQ(model->message(), "Photo removed.");
}

TEST_F(ProfilePhotoModelTest, CancelledDialogLeavesNoMessage) {
    // A picker without a file stands for a cancelled dialog, which is neither a failure nor a
    // message.
    picker.file.reset();
    model->choose();
    settle();
    EXPECT_FALSE(model->hasSelection());
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->message(), "");
}

// Covers three ways a file is refused: by the length it reports, by the bytes that actually
// arrive, and by its content. None may leave a selection or a busy model behind.
TEST_F(ProfilePhotoModelTest, RefusedFiles) {
    struct Case {
        const char* name;
        FakePhotoFilePicker::File file;
        QString message;
        // True where the reported length alone must be enough, so that not a single byte is read.
        bool unread;
    };
    // The second case reports 1000 bytes but delivers 6 MB, so the limit has to be checked during
    // reading too. The third has the right extension and JPEG content.
    const Case cases[] = {
        {"6 MB by its length",
         {"/big.png", QByteArray(16, 'x'), 6 * 1024 * 1024},
         ProfilePhotoModel::kTooLarge,
         true},
        {"6 MB while reading",
         {"/big.png", QByteArray(6 * 1024 * 1024, 'x'), 1000},
         ProfilePhotoModel::kTooLarge,
         false},
        {"a JPEG named .png",
         {"/photo.png", testing::testImage(8, 8, "JPG")},
         "Choose a valid PNG photo smaller than 5 MB.",
         false},
    };
    for (const Case& c : cases) {
        picker.file = c.file;
        // The picker is shared by the cases, so its count starts again for each one.
        picker.bytesRead = 0;
        model->choose();
        settle();
        EXPECT_FALSE(model->hasSelection()) << c.name;
        EXPECT_EQ(model->message(), c.message) << c.name;
        EXPECT_TRUE(model->messageIsFailure()) << c.name;
        EXPECT_FALSE(model->busy()) << c.name;
        if (c.unread) {
            EXPECT_EQ(picker.bytesRead, 0) << c.name;
        } else {
            // The limit is noticed after the chunk that crosses it, so up to 64 KB more may be
            // read, but not the full 6 MB.
            EXPECT_LE(picker.bytesRead, ProfilePhotoModel::kMaxBytes + 64 * 1024) << c.name;
        }
    }
}

TEST_F(ProfilePhotoModelTest, AnotherUserDiscardsTheChoice) {
    picker.file = FakePhotoFilePicker::File{.path = "/me.png", .bytes = testing::testPng(40, 40)};
    model->choose();
    settle();
    ASSERT_TRUE(model->hasSelection());
    // The new user must not be offered the former user's picture, so the selection goes and the
    // detail line returns to its default.
    controller->setSession(sessionOf("usr2"));
    settle();
    EXPECT_FALSE(model->hasSelection());
    EXPECT_EQ(model->detailLine(), "PNG · up to 5 MB");

    // A dialog answered after the switch is dropped.
    picker.hold = true;
    // The dialog stays open while the session changes. Its answer then belongs to usr2 and not to
    // usr3, and the model must still leave the busy state.
    model->choose();
    controller->setSession(sessionOf("usr3"));
    picker.release();
    settle();
    EXPECT_FALSE(model->hasSelection());
    EXPECT_FALSE(model->busy());
}

TEST_F(ProfilePhotoModelTest, WithoutASessionNothingCanBeChosen) {
    controller->setSession(std::nullopt);
    settle();
    EXPECT_FALSE(model->chooseEnabled());
    // Calling choose directly passes by the disabled button; the empty filter list shows that the
    // picker was not opened.
    model->choose();
    EXPECT_TRUE(picker.filters.isEmpty());
}

}  // namespace
}  // namespace nembra
