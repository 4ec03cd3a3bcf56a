/*
 * Loads the contacts screen's QML with a real CloudContactsModel over a fake directory and a fake
 * clock, and checks what the user would see and what the directory was asked for. A test first
 * prepares the directory's saved state and finished lists, then opens the model, then hands it to
 * the view as a property. Nothing is certain to be on screen until the event loop has run, so
 * tests call settle after opening the view, typing or moving the clock. The model is declared
 * before the view so that it outlives it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "lib/core/ui/sp_avatar_scope.h"
#include "lib/core/ui/ui_engine.h"
#include "lib/features/contacts/presentation/cloud_contacts_model.h"
#include "support/fake_time.h"
#include "support/test_png.h"
#include "support/ui/fake_avatar_photo_source.h"
#include "support/ui/fake_cloud_contacts_directory.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::QmlView;

constexpr auto kViewUrl = "qrc:/Nembra/Contacts/CloudContactsScreen.qml";

class CloudContactsViewTest : public ::testing::Test {
protected:
    // Every group's saved preference is "not collapsed", so all six start open and compete for
    // first pages. The metadata is complete before a model exists, so the tests need no step for
    // loading it.
    void SetUp() override {
        testing::ensureGuiApplication();
        QList<ContactGroup> groups;
        for (int i = 1; i <= 6; ++i) {
            const QString id = QStringLiteral("g%1").arg(i);
            groups.append({id, "Group " + QString::number(i), "", 2});
            directory.groupPreferences.insert(id, GroupPreference{.collapsed = false});
        }
        directory.directoryMetadata = CloudDirectoryMetadata{.ready = true, .groups = groups};
    }
    void TearDown() override {
        // A QML warning, such as a failed binding, fails the test even when its own expectations
        // pass.
        EXPECT_TRUE(warnings_.list().isEmpty()) << warnings_.list().join('\n').toStdString();
    }
    // The fixture owns the directory and the clock, and the test owns the model, so the model is
    // gone before they are. Set directory.state before calling this, since the saved search and
    // filter are restored on opening.
    std::unique_ptr<CloudContactsModel> open(const QString& initialSearch = {}) {
        return std::make_unique<CloudContactsModel>(
            CloudContactsModel::Services{.directory = directory, .timers = time}, initialSearch);
    }
    // Handling one event can post others, so a single pass is not enough. Fake time does not move
    // here: a delay such as the search field's still needs time.advance first.
    static void settle() {
        for (int i = 0; i < 8; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // The view reports what it shows once it has laid out, which an offscreen window does on
    // its own timer: waits for that, at most two seconds.
    template <typename Condition>
    static void settleUntil(Condition done) {
        // Running out of time is not a failure here; the expectation that follows the call reports
        // it. Each round handles events for about 10 ms at most, so the deadline is checked often.
        QDeadlineTimer deadline(2000);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    static QString fieldText(QmlView& view) {
        return view.find("cloud-contact-search")->property("text").toString();
    }

    testing::QmlWarnings warnings_;
    testing::FakeCloudContactsDirectory directory;
    testing::FakeTime time;
};

TEST_F(CloudContactsViewTest, OpensWithTheInitialSearchAsOneList) {
    // All three saved values differ from what the test expects: the given search must win over
    // "old", the filter must fall back to "all", and the offset of 300 must not be restored.
    directory.state = {.search = "old", .filter = CloudContactFilter::hidden, .scrollOffset = 300};
    const CloudContactQuery query{.search = "ad"};
    directory.list(query)->finish({CloudContact{.id = "c1", .name = "Ada", .phones = {"201"}}});
    auto model = open("ad");
    QmlView view(kViewUrl, {{"model", QVariant::fromValue(model.get())}});
    settle();
    EXPECT_EQ(fieldText(view), "ad");
    EXPECT_EQ(model->filterName(), "all");
    EXPECT_EQ(directory.calls, (QStringList{"loadMetadata", "loadCounts"}));
    EXPECT_EQ(view.find("cloud-group-g1"), nullptr);
    EXPECT_NE(view.find("cloud-contact-c1"), nullptr);
    // A Qt list view can move its content's origin away from 0 as it creates items, so "at the
    // top" means contentY equals originY.
    EXPECT_EQ(view.find("cloud-contacts-list")->property("contentY").toDouble(),
              view.find("cloud-contacts-list")->property("originY").toDouble());
}

TEST_F(CloudContactsViewTest, ACardShowsTheContactsStoredPhoto) {
    const AvatarReference stored{.path = QStringLiteral("avatars/acc1/u9/avatar.png"),
                                 .revision = QStringLiteral("2026-12-01T10:00:00Z")};
    const CloudContactQuery query{.search = "ad"};
    directory.list(query)->finish(
        {CloudContact{.id = "c1", .name = "Ada", .phones = {"201"}, .avatar = stored}});
    auto model = open("ad");
    QmlView view(kViewUrl, {{"model", QVariant::fromValue(model.get())}});
    // The window's photo source reads the reference back into the stored path and revision.
    testing::FakeAvatarPhotoSource photos;
    photos.photos.insert(avatarReferenceText(stored), testing::testPng(8, 8));
    // Set before the event loop runs, so the card's first request already reaches this source.
    avatarsOf(*view.view().engine()).setSource(&photos);
    settle();
    QQuickItem* card = view.find("cloud-contact-c1");
    ASSERT_NE(card, nullptr);
    auto* photo = card->findChild<QQuickItem*>("avatar-photo");
    ASSERT_NE(photo, nullptr);
    // The photo may take several turns of the event loop to appear, so this waits up to 5 s of
    // real time instead of settling once.
    EXPECT_TRUE(testing::processEventsUntil([&] { return photo->isVisible(); }, 5000));
    EXPECT_EQ(parseAvatarReferenceText(photos.asked.value(0)), stored);
    // photos is declared after view and so is destroyed first; the engine must let go of the
    // pointer before that.
    avatarsOf(*view.view().engine()).setSource(nullptr);
}

TEST_F(CloudContactsViewTest, OpensWithTheSavedSearchWhenGivenNone) {
    // The search is empty, so the filter alone must be enough to replace the groups with one list.
    directory.state = {.search = "", .filter = CloudContactFilter::favorites};
    auto model = open();
    QmlView view(kViewUrl, {{"model", QVariant::fromValue(model.get())}});
    settle();
    EXPECT_EQ(fieldText(view), "");
    EXPECT_EQ(view.find("cloud-contacts-filter")->property("selected").toString(), "favorites");
    EXPECT_EQ(view.find("cloud-group-g1"), nullptr);
}

TEST_F(CloudContactsViewTest, TypingASecondCharacterSwitchesToOneList) {
    auto model = open();
    QmlView view(kViewUrl, {{"model", QVariant::fromValue(model.get())}});
    settle();
    ASSERT_NE(view.find("cloud-group-g1"), nullptr);
    view.click("cloud-contact-search");
    view.typeText("a");
    // 250 ms is the full typing delay, yet the groups stay: one character is too short to search
    // for.
    time.advance(250ms);
    settle();
    EXPECT_NE(view.find("cloud-group-g1"), nullptr);
    view.typeText("d");
    time.advance(200ms);
    settle();
    EXPECT_NE(view.find("cloud-group-g1"), nullptr);
    // 200 ms + 50 ms reaches the 250 ms delay counted from the "d", and only then does "ad" become
    // the search.
    time.advance(50ms);
    settle();
    EXPECT_EQ(model->searchText(), "ad");
    EXPECT_EQ(view.find("cloud-group-g1"), nullptr);
    EXPECT_NE(view.find("cloud-section-grid-list"), nullptr);
}

TEST_F(CloudContactsViewTest, GroupsOnScreenOpenThreeFirstPagesAtATime) {
    auto model = open();
    QmlView view(kViewUrl, {{"model", QVariant::fromValue(model.get())}});
    settle();
    // Six groups are open, but only three lists are held and loading at first; the others wait for
    // a free place.
    EXPECT_EQ(directory.held().size(), 3);
    int loading = 0;
    for (const auto& [key, list] : directory.lists) {
        loading += list->loading() ? 1 : 0;
    }
    EXPECT_EQ(loading, 3);
    const QString first = directory.held().first();
    directory.lists.at(first)->finish({CloudContact{.id = "c1", .name = "Ada"}});
    settle();
    // The finished list stays held and its place goes to the next group: 3 + 1 = 4.
    EXPECT_EQ(directory.held().size(), 4);
    EXPECT_NE(view.find("cloud-contact-c1"), nullptr);
    settleUntil([&] { return !directory.lists.at(first)->shownIds.isEmpty(); });
    EXPECT_TRUE(directory.lists.at(first)->visible());
    EXPECT_EQ(directory.lists.at(first)->shownIds, QSet<QString>{"c1"});
}

}  // namespace
}  // namespace nembra
