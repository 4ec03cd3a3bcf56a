/*
 * Loads shared QML components in a real view, drives them with clicks and typing, and checks what
 * they show and report. Small inline scenes record the components' signals in root properties,
 * which the tests read back after the input. Avatar photos come from a fake source attached to the
 * engine's avatar scope, so a test decides which references have an image and sees which were
 * asked for. The first test exercises that scope alone, without a view.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include "lib/core/ui/sp_avatar_scope.h"
#include "support/ui/fake_avatar_photo_source.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::FakeAvatarPhotoSource;
using testing::QmlView;
using testing::QmlWarnings;

// Encodes a small red square in memory. The buffer writes into the byte array it points at and has
// to be open for writing before the image is saved to it.
QByteArray pngBytes() {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(SpAvatarScopeTest, ReferencePrecedence) {
    FakeAvatarPhotoSource photos;
    photos.identities.insert("201", "contact:7");
    SpAvatarScope scope;
    // The order is an explicit reference, then the user id, then whatever identity the source
    // knows for the extension-like third argument. Without a source even an explicit reference
    // gives nothing.
    EXPECT_EQ(scope.referenceFor("given", "u1", "201"), std::nullopt) << "no photo service";

    scope.setSource(&photos);
    EXPECT_EQ(scope.referenceFor("given", "u1", "201"), "given");
    EXPECT_EQ(scope.referenceFor("", "u1", "201"), "user:u1");
    EXPECT_EQ(scope.referenceFor("", "", "201"), "contact:7");
    EXPECT_EQ(scope.referenceFor("", "", "999"), std::nullopt);
    EXPECT_EQ(scope.referenceFor("", "", ""), std::nullopt);
    // "user:u1" is a valid reference, but the fake holds no photo under it, so no address is given
    // out.
    EXPECT_TRUE(scope.imageUrl("", "u1", "").isEmpty()) << "the service has no such image";
}

class SharedComponentsViewTest : public ::testing::Test {
protected:
    // Qt Quick views need a GUI application object, so it has to exist before a test body creates
    // its view.
    void SetUp() override { testing::ensureGuiApplication(); }
    // Runs after the test body, so a QML warning raised at any point of a test fails it even when
    // its own expectations held.
    void TearDown() override {
        EXPECT_TRUE(warnings_.list().isEmpty()) << warnings_.list().join('\n').toStdString();
    }

    QmlWarnings warnings_;
};

constexpr char kAvatars[] = R"(
import QtQuick
import Nembra.Ui
Row {
    SpAvatar { objectName: "photo"; initials: "AB"; size: 40; userId: "u1" }
    SpAvatar { objectName: "broken"; initials: "CD"; size: 40; userId: "u2" }
    SpAvatar { objectName: "none"; initials: "EF"; size: 40; userId: "u3" }
}
)";

TEST_F(SharedComponentsViewTest, AvatarShowsThePhotoOrFallsBackToInitials) {
    // The photos are declared after the scene and are therefore destroyed before it, which is why
    // the source is detached at the end of the test.
    QmlView scene(testing::inlineQml(kAvatars), {}, {200, 60});
    FakeAvatarPhotoSource photos;
    photos.photos.insert("user:u1", pngBytes());
    // These bytes are delivered like a photo but cannot be decoded, unlike the third avatar, for
    // which the source has nothing.
    photos.photos.insert("user:u2", "not an image");
    avatarsOf(*scene.view().engine()).setSource(&photos);

    auto photoOf = [&](const char* avatar) {
        return scene.find(avatar)->findChild<QQuickItem*>("avatar-photo");
    };
    auto initialsOf = [&](const char* avatar) {
        return scene.find(avatar)->findChild<QQuickItem*>("avatar-initials");
    };
    ASSERT_TRUE(testing::processEventsUntil([&] { return photoOf("photo")->isVisible(); }));
    EXPECT_FALSE(initialsOf("photo")->isVisible());
    // Initials are also what shows before an answer arrives, so the test first waits for the
    // request and then gives the failed decoding a moment to settle.
    ASSERT_TRUE(testing::processEventsUntil([&] { return photos.asked.contains("user:u2"); }));
    QTest::qWait(50);
    EXPECT_TRUE(initialsOf("broken")->isVisible());
    EXPECT_FALSE(photoOf("broken")->isVisible());
    EXPECT_TRUE(initialsOf("none")->isVisible());
    EXPECT_FALSE(photos.asked.contains("user:u3"));
    // Without this the engine's scope would still point at the fake while the scene is being torn
    // down.
    avatarsOf(*scene.view().engine()).setSource(nullptr);
}

// The handler appends each reported value to a list. The first item has a count of 0 and the
// second has no count, which are treated differently.
constexpr char kSegments[] = R"(
import QtQuick
import Nembra.Ui
SpSegmentedControl {
    property var chosen: []
    items: [{ value: "all", label: "All", count: 0 }, { value: "missed", label: "Missed" }]
    selected: "all"
    onSegmentSelected: value => chosen = chosen.concat([value])
}
)";

TEST_F(SharedComponentsViewTest, SegmentedControlReportsEveryClickAndItsBadges) {
    QmlView scene(testing::inlineQml(kSegments), {}, {300, 60});
    // "all" is already the selected segment, and clicking it is still reported.
    scene.click("segment-all");
    scene.click("segment-missed");
    EXPECT_EQ(scene.root()->property("chosen").toStringList(), QStringList({"all", "missed"}));

    QQuickItem* allBadge = scene.find("segment-all")->findChild<QQuickItem*>("segment-badge");
    QQuickItem* missedBadge = scene.find("segment-missed")->findChild<QQuickItem*>("segment-badge");
    EXPECT_TRUE(allBadge->isVisible()) << "a count of 0 still shows";
    EXPECT_FALSE(missedBadge->isVisible());
}

constexpr char kSearch[] = R"(
import QtQuick
import Nembra.Ui
SpContactSearchField {
    property var reported: []
    hintText: "Search contacts"
    clearTooltip: "Clear search"
    fieldKey: "search"
    onEdited: text => reported = reported.concat([text])
}
)";

TEST_F(SharedComponentsViewTest, SearchFieldClearEmptiesAndReportsOnce) {
    QmlView scene(testing::inlineQml(kSearch), {}, {340, 40});
    EXPECT_FALSE(scene.find("search-clear")->isVisible());
    scene.find("search")->forceActiveFocus();
    scene.typeText("al");
    EXPECT_TRUE(scene.find("search-clear")->isVisible());
    scene.click("search-clear");
    // Typing reports after each letter, "a" then "al", and clearing adds a single empty text.
    EXPECT_EQ(scene.root()->property("reported").toStringList(), QStringList({"a", "al", ""}));
    EXPECT_EQ(scene.root()->property("text").toString(), "");
    EXPECT_FALSE(scene.find("search-clear")->isVisible());
    EXPECT_EQ(scene.root()->implicitWidth(), 320);
    EXPECT_EQ(scene.root()->implicitHeight(), 31);
}

// Favourite and hidden are both on and calling is off, so one card covers all three states.
constexpr char kCard[] = R"(
import QtQuick
import Nembra.Ui
SpContactCard {
    property int calls: 0
    width: 480
    name: "Ada Lovelace"
    initials: "AL"
    isFavorite: true
    isHidden: true
    canCall: false
    onCallRequested: calls += 1
}
)";

TEST_F(SharedComponentsViewTest, HiddenFavouriteCardWithoutCall) {
    QmlView scene(testing::inlineQml(kCard), {}, {480, 80});
    EXPECT_DOUBLE_EQ(scene.root()->opacity(), 0.6);
    QQuickItem* call = scene.find("contact-card-call");
    EXPECT_FALSE(call->isEnabled());
    // Tooltips name what a click would do, so a favourite offers removal and a hidden contact
    // offers unhiding. The call button keeps its tooltip while disabled.
    EXPECT_EQ(call->property("tooltip").toString(), "Call Ada Lovelace");
    EXPECT_EQ(scene.find("contact-card-favorite")->property("tooltip").toString(),
              "Remove from favorites");
    EXPECT_EQ(scene.find("contact-card-hide")->property("tooltip").toString(), "Unhide contact");
    // The click lands on a disabled button, and the counter shows that no call request comes out.
    scene.click("contact-card-call");
    EXPECT_EQ(scene.root()->property("calls").toInt(), 0);
}

}  // namespace
}  // namespace nembra
