/*
 * Drives the contacts screen's QML with real clicks over a ContactsScreenModel and a fake source.
 * A click goes through the QML to the model and on to the source, where the tests read the saves
 * and loads; changes come back through notify() and show in the items, which are found by object
 * name. settle() stands between an action and its check, because the view may need several event
 * rounds to catch up. After each test, TearDown fails it if QML gave a warning.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>

#include "lib/features/softphone/presentation/screens/contacts_screen_model.h"
#include "support/fake_time.h"
#include "support/ui/fake_contacts_screen_source.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::QmlView;

constexpr auto kScreenUrl = "qrc:/Nembra/Softphone/Screens/ContactsScreen.qml";

class ContactsScreenViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureGuiApplication();
        // One contact is visible and one hidden, so each filter shows exactly one card. Only the
        // first has a presence set.
        source.directory = {Contact({.id = "1",
                                     .name = "Ada Lovelace",
                                     .extension = "201",
                                     .initials = "AL",
                                     .presence = Presence::available}),
                            Contact({.id = "2",
                                     .name = "Grace Hopper",
                                     .extension = "+15552000",
                                     .initials = "GH",
                                     .isHidden = true})};
    }
    void TearDown() override {
        // This runs after the test body, when its view is already destroyed, so warnings given
        // while the view closes count as well.
        EXPECT_TRUE(warnings_.list().isEmpty()) << warnings_.list().join('\n').toStdString();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // The action is looked up inside its card, because its object name doesn't carry the contact's
    // id. A missing card gives null instead of a crash.
    QQuickItem* cardAction(QmlView& view, const QString& card, const QString& action) {
        QQuickItem* item = view.find(card);
        return item == nullptr ? nullptr : item->findChild<QQuickItem*>(action);
    }

    testing::QmlWarnings warnings_;
    testing::FakeContactsScreenSource source;
    testing::FakeTime time;
};

TEST_F(ContactsScreenViewTest, ADoubleClickOnTheStarSendsOneSave) {
    ContactsScreenModel model(source, time);
    QmlView view(kScreenUrl, {{"model", QVariant::fromValue(&model)}});
    settle();
    // Opening the screen has caused the first load; the test itself never calls shown().
    EXPECT_EQ(source.loads, QList<bool>{false});
    QQuickItem* star = cardAction(view, "contact-card-1", "contact-card-favorite");
    ASSERT_NE(star, nullptr);
    // The point is the centre of the star turned into window coordinates. The source holds the
    // first save open, so the second click arrives while the contact is still saving and must not
    // send another.
    QTest::mouseDClick(&view.view(), Qt::LeftButton, {},
                       star->mapToScene(QPointF(star->width() / 2, star->height() / 2)).toPoint());
    settle();
    EXPECT_EQ(source.favoriteSaves, QStringList{"1"});
    // The star is looked up again, so the check doesn't rely on the earlier item still being the
    // one on show.
    EXPECT_FALSE(cardAction(view, "contact-card-1", "contact-card-favorite")
                     ->property("actionable")
                     .toBool());
    source.release();
    settle();
}

TEST_F(ContactsScreenViewTest, APresenceDotIsNamedByWhatItShows) {
    ContactsScreenModel model(source, time);
    QmlView view(kScreenUrl, {{"model", QVariant::fromValue(&model)}});
    settle();
    QQuickItem* dot = view.find("contact-presence-1");
    ASSERT_NE(dot, nullptr);
    QAccessibleInterface* named = QAccessible::queryAccessibleInterface(dot);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->text(QAccessible::Name), "Available");
}

TEST_F(ContactsScreenViewTest, FiltersSourcesAndMessages) {
    // Set before the model is built, so no notify() is needed for it to be seen.
    source.preferencesError = "Could not load your contact preferences.";
    ContactsScreenModel model(source, time);
    QmlView view(kScreenUrl, {{"model", QVariant::fromValue(&model)}});
    settle();
    EXPECT_NE(view.find("contact-card-1"), nullptr);
    EXPECT_EQ(view.find("contact-card-2"), nullptr);
    EXPECT_TRUE(view.find("contacts-preferences-error")->isVisible());
    view.click("contacts-preferences-error-retry");
    // The retry button leads to the load with true, as retryPreferences() does.
    EXPECT_EQ(source.loads.last(), true);

    view.click("segment-hidden");
    settle();
    EXPECT_EQ(model.filterName(), "hidden");
    EXPECT_NE(view.find("contact-card-2"), nullptr);

    source.syncing = true;
    source.notify();
    settle();
    EXPECT_NE(view.find("cloud-contacts-sync-indicator"), nullptr);
    // The segments of the source switch are named by their value, so "segment-true" is the cloud
    // source.
    view.click("segment-true");
    settle();
    EXPECT_TRUE(model.cloudSelected());
    // The company view is hidden, not removed: it can still be found after the switch.
    EXPECT_FALSE(view.find("contacts-company-view")->isVisible());
    EXPECT_TRUE(view.find("contacts-refresh")->isVisible());
}

}  // namespace
}  // namespace nembra
