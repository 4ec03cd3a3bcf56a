/*
 * Drives an AvatarController by hand to check when it reads the directory, downloads photos, saves
 * and gives up. The fixture moves a fake storage into the controller but keeps a raw pointer to
 * it, so tests can seed photos, make calls fail and read the call log. Time passes when a test
 * advances the fake clock, which is what triggers refreshes and ends waits. Holding the storage
 * gate parks calls midway, so a test can look at the state between the start and the end of a
 * download or save.
 */
#include "lib/features/avatars/application/avatar_controller.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/features/avatars/application/avatar_scope.h"
#include "lib/features/avatars/domain/avatar_exception.h"
#include "support/fake_avatar_storage.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"
#include "support/test_png.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::FakeAvatarStorage;
using testing::runTask;

// The default account equals the accountId in sessionOf, so a path belongs to the signed-in
// account unless a test passes another, as "acc2" does below.
QString photoOf(const QString& user, const QString& account = "acc1") {
    return avatarObjectPath(account, user);
}

UserSession sessionOf(const QString& userId) {
    return UserSession({.userId = userId, .accountId = "acc1", .accountName = "acme"});
}

// Runs the task to its end and returns the message of a thrown AvatarException. Any other
// exception type passes through to the test, and a success gives a text that matches no expected
// message.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const AvatarException& failure) {
        return failure.message();
    }
    return QStringLiteral("no failure");
}

class AvatarControllerTest : public ::testing::Test {
protected:
    // The raw pointer is taken before the move and stays usable while the controller lives. Photos
    // and directory are filled before setSession, because signing in reads the directory at once.
    // The 110 users exceed the hundred photos the controller keeps, which the eviction test needs.
    AvatarControllerTest() {
        testing::ensureCoreApplication();
        auto owned = std::make_unique<FakeAvatarStorage>();
        storage = owned.get();
        for (int i = 0; i < 110; ++i) {
            const QString user = QStringLiteral("u%1").arg(i);
            storage->photos.insert(photoOf(user), thumbnailSource);
            storage->directory.users.insert(user, {.path = photoOf(user), .revision = "r1"});
        }
        controller = std::make_unique<AvatarController>(std::move(owned), time, time, log);
        controller->setSession(sessionOf("usr1"));
    }

    // Filters by substring because a loadImage entry carries the path after the name; calls
    // without an argument, such as loadDirectory, can be counted by exact match.
    int loads() const { return static_cast<int>(storage->calls.filter("loadImage").size()); }
    std::optional<AvatarController::PendingImage> imageOf(const QString& user) {
        return controller->image(AvatarReference::forUser(user));
    }

    QByteArray thumbnailSource = testing::testPng(40, 30);
    // Declared before the log and the controller, which both take it. Members are destroyed in
    // reverse order, so the controller goes first, while its clock and log still exist.
    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    FakeAvatarStorage* storage = nullptr;
    std::unique_ptr<AvatarController> controller;
};

TEST_F(AvatarControllerTest, TheSameUserChangesNothingAndRefreshesRunEveryMinuteInTheForeground) {
    // The fixture has already signed in usr1, which cost one directory read; the same user again
    // must not add a second.
    controller->setSession(sessionOf("usr1"));
    EXPECT_EQ(storage->calls.count("loadDirectory"), 1);
    time.advance(60s);
    EXPECT_EQ(storage->calls.count("loadDirectory"), 2);
    // 120 seconds would cover two refresh periods, yet the count stays at 2 in the background.
    // Coming back reads at once instead of waiting for the next minute, hence 3.
    controller->setForeground(false);
    time.advance(120s);
    EXPECT_EQ(storage->calls.count("loadDirectory"), 2);
    controller->setForeground(true);
    EXPECT_EQ(storage->calls.count("loadDirectory"), 3);
}

TEST_F(AvatarControllerTest, FourDownloadsAtATimeInArrivalOrder) {
    // With the gate held the first four downloads cannot finish, so u4 and u5 have to queue.
    storage->gate.hold = true;
    std::vector<AvatarController::PendingImage> pending;
    for (int i = 0; i < 6; ++i) {
        pending.push_back(*imageOf(QStringLiteral("u%1").arg(i)));
    }
    EXPECT_EQ(loads(), 4);
    // One finished download frees one slot: the fifth load starts and it is u4, the first in the
    // queue. The next release starts u5.
    storage->gate.releaseOne();
    EXPECT_EQ(loads(), 5);
    EXPECT_EQ(storage->calls.last(), "loadImage " + photoOf("u4"));
    storage->gate.releaseOne();
    EXPECT_EQ(storage->calls.last(), "loadImage " + photoOf("u5"));
    storage->gate.release();
    // Awaiting needs a coroutine. The image is a by-value parameter, so it lives in the coroutine
    // frame, and the lambda captures nothing that could go away with the temporary.
    EXPECT_TRUE(runTask([](AvatarController::PendingImage image) -> QCoro::Task<bool> {
        co_return (co_await image).has_value();
    }(pending.back())));
    // Asking again for a loaded photo returns the same image object, not a fresh download.
    EXPECT_TRUE(imageOf("u0")->sameAs(pending.front()));
}

TEST_F(AvatarControllerTest, KeepsTheHundredPhotosShownLast) {
    for (int i = 0; i < 100; ++i) {
        imageOf(QStringLiteral("u%1").arg(i));
    }
    imageOf("u0");  // shown again: the most recent now
    imageOf("u100");
    // 100 first loads plus u100 make 101. Showing u0 again left u1 as the oldest, so u100 pushed
    // out u1: u0 is still there without a load, while u1 costs load 102.
    EXPECT_EQ(loads(), 101);
    imageOf("u0");
    EXPECT_EQ(loads(), 101);
    imageOf("u1");
    EXPECT_EQ(loads(), 102);
}

TEST_F(AvatarControllerTest, MissingAndBrokenPhotosWaitThirtySeconds) {
    storage->photos.remove(photoOf("u1"));
    // A correct PNG signature followed by filler looks like a PNG at the start but cannot be
    // decoded, so this fails after the download, unlike u1, which is missing in storage.
    storage->photos.insert(photoOf("u2"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x'));
    for (const QString& user : {QStringLiteral("u1"), QStringLiteral("u2")}) {
        const auto first = imageOf(user);
        EXPECT_EQ(
            runTask(
                [](AvatarController::PendingImage image) -> QCoro::Task<std::optional<QByteArray>> {
                    co_return co_await image;
                }(*first)),
            std::nullopt);
        // 29 seconds after the failure the photo is still waiting and no load starts; at 31
        // seconds it is tried again. Two loads for each of two users give 4.
        time.advance(29s);
        imageOf(user);
        time.advance(2s);
        imageOf(user);
    }
    EXPECT_EQ(loads(), 4);
    EXPECT_FALSE(log.entries().isEmpty());  // the broken one was logged
}

TEST_F(AvatarControllerTest, ReferencesResolveThroughTheDirectory) {
    // usr1 is not among the seeded users u0 to u109, so its revision can come from the own entry
    // alone.
    storage->directory.own = {.path = photoOf("usr1"), .revision = "own"};
    runTask(controller->refresh());
    EXPECT_EQ(controller->metadata(AvatarReference::forUser("usr1"))->revision, "own");
    // A path in another account resolves to nothing, even though u3 exists in this one.
    EXPECT_EQ(controller->metadata(AvatarReference{.path = photoOf("u3", "acc2")}), std::nullopt);
    // For a path the directory knows, the directory's revision replaces the one in the reference;
    // for an unknown path of the account the reference's own revision stands.
    EXPECT_EQ(
        controller->metadata(AvatarReference{.path = photoOf("u3"), .revision = "old"})->revision,
        "r1");
    EXPECT_EQ(
        controller->metadata(AvatarReference{.path = photoOf("new"), .revision = "x"})->revision,
        "x");
    EXPECT_EQ(controller->metadata(AvatarReference::forUser("nobody")), std::nullopt);
}

TEST_F(AvatarControllerTest, ASaveWaitsForTheRunningRefreshAndShowsTheNewPhotoAtOnce) {
    imageOf("usr1");  // nothing yet: the own photo is empty
    storage->directory.own = {.path = photoOf("usr1"), .revision = "old"};
    runTask(controller->refresh());
    imageOf("usr1");
    // From here storage calls park, so the refresh is still running when the save begins and the
    // save has to wait before it uploads.
    storage->gate.hold = true;
    auto refresh = controller->refresh();
    auto save = controller->save(testing::testPng(600, 300));
    EXPECT_TRUE(controller->saving());
    EXPECT_FALSE(storage->calls.contains("upload"));
    storage->gate.releaseOne();  // the refresh
    runTask(std::move(refresh));
    EXPECT_EQ(storage->calls.last(), "upload");
    const int directoryReads = static_cast<int>(storage->calls.count("loadDirectory"));
    // Ends although the gate is still held, which it could not do if it had called the storage.
    runTask(controller->refresh());  // does nothing while saving
    EXPECT_EQ(storage->calls.count("loadDirectory"), directoryReads);
    storage->gate.releaseOne();
    runTask(std::move(save));
    storage->gate.hold = false;

    EXPECT_FALSE(controller->saving());
    EXPECT_EQ(controller->own().revision, storage->revision);
    // The saved photo is already settled and needs no load, although its revision has changed.
    const int before = loads();
    const auto shown = imageOf("usr1");
    ASSERT_TRUE(shown && shown->isSettled());
    EXPECT_EQ(loads(), before);
    // Refused before the storage is called, so the upload count stays at 1 and the message also
    // becomes the controller's error.
    EXPECT_EQ(failureOf(controller->save("not a png")),
              "Choose a valid PNG photo smaller than 5 MB.");
    EXPECT_EQ(storage->calls.count("upload"), 1);
    EXPECT_EQ(controller->error(), "Choose a valid PNG photo smaller than 5 MB.");
}

TEST_F(AvatarControllerTest, SigningOutDropsDownloadsAndRefusesSaves) {
    storage->gate.hold = true;
    const auto pending = imageOf("u1");
    // Signing out while the download is parked must still settle the image, or whoever awaits it
    // would hang.
    controller->setSession(std::nullopt);
    storage->gate.release();
    EXPECT_TRUE(pending->isSettled());
    storage->gate.hold = false;
    controller->setSession(sessionOf("usr1"));
    runTask(controller->refresh());
    // The image from the earlier session is not handed out again, even for the same user and
    // photo.
    EXPECT_FALSE(imageOf("u1")->sameAs(*pending));
    controller->setSession(std::nullopt);
    EXPECT_EQ(failureOf(controller->remove()), AvatarController::kNotReady);
    EXPECT_EQ(imageOf("u1"), std::nullopt);
}

TEST_F(AvatarControllerTest, ARefreshFailureKeepsTheDirectory) {
    runTask(controller->refresh());
    // Makes the next timed refresh fail with a plain runtime_error; the controller reports its own
    // fixed message instead of "down" and keeps the entries read before.
    storage->directoryFailure = [] { throw std::runtime_error("down"); };
    time.advance(60s);
    EXPECT_EQ(controller->error(), AvatarController::kRefreshFailed);
    EXPECT_TRUE(controller->metadata(AvatarReference::forUser("u1")));
    AvatarScope scope{.controller = controller.get()};
    // Two scopes with the same controller need no notification; a scope without it does.
    EXPECT_FALSE(scope.updateShouldNotify(AvatarScope{.controller = controller.get()}));
    EXPECT_TRUE(scope.updateShouldNotify(AvatarScope{}));
}

}  // namespace
}  // namespace nembra
