/*
 * Checks the contacts screen's model against a fake source: filtering and searching the directory,
 * saving favourite and hidden marks, the periodic refresh, and the switch to the cloud source. A
 * test changes source.directory and calls notify() to make the model follow. Saves stay open until
 * source.release(), after which settle() lets their results arrive, so a test can look at the
 * model while a save is still running. The moc include at the end is needed because a Q_OBJECT
 * class is defined in this source file.
 */
#include "lib/features/softphone/presentation/screens/contacts_screen_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QPointer>

#include "support/company_directory_searches.h"
#include "support/fake_time.h"
#include "support/ui/fake_contacts_screen_source.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using testing::FakeContactsScreenSource;
using testing::FakeTime;

// The initials are just the first letter of the name, which is why "Barbara Liskov" is later
// called with "B".
Contact person(QString id, QString name, QString extension, bool favorite = false,
               bool hidden = false) {
    return Contact({.id = id,
                    .name = name,
                    .extension = extension,
                    .initials = name.left(1),
                    .isFavorite = favorite,
                    .isHidden = hidden});
}

// Runs several rounds of the event loop, so that work posted during one round still gets its turn
// in a later one.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

class ContactsScreenModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureGuiApplication();
        // The entries are chosen to overlap: 3 is both favourite and hidden, 4 has "20" in its
        // name and not in its extension, and 1, 2 and 5 have "20" in their extensions only.
        // Changing one shifts the counts and search results expected below.
        source.directory = {person("1", "Ada Lovelace", "201", true),
                            person("2", "Grace Hopper", "120"),
                            person("3", "Alan Turing", "305", true, true),
                            person("4", "Edsger 20 Dijkstra", "410", false, true),
                            person("5", "Barbara Liskov", "+15552000")};
    }

    // Reads the cards as the model currently filters and orders them, so a comparison covers both
    // which contacts are shown and their order.
    QStringList shownIds(const ContactsScreenModel& model) {
        QStringList ids;
        for (const Contact& contact : model.cardList().contacts()) {
            ids.append(contact.id());
        }
        return ids;
    }

    FakeContactsScreenSource source;
    FakeTime time;
};

TEST_F(ContactsScreenModelTest, FiltersKeepDirectoryOrderAndCountsIgnoreTheSearch) {
    ContactsScreenModel model(source, time);
    // The tester watches the model's signals during the whole test and aborts on an inconsistent
    // row change, which the id comparisons alone could miss.
    QAbstractItemModelTester tester(model.cards(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(shownIds(model), (QStringList{"1", "2", "5"}));
    // "All" leaves out the hidden contacts: of the five, 1, 2 and 5 count. Favourites counts only
    // 1, because the other favourite, 3, is hidden.
    EXPECT_EQ(model.countFor(ContactFilter::all), 3);
    EXPECT_EQ(model.countFor(ContactFilter::favorites), 1);
    EXPECT_EQ(model.countFor(ContactFilter::hidden), 2);

    // Favourite and hidden counts and shows only under Hidden.
    model.selectFilter("favorites");
    EXPECT_EQ(shownIds(model), QStringList{"1"});
    model.selectFilter("hidden");
    EXPECT_EQ(shownIds(model), (QStringList{"3", "4"}));

    // "20" matches names and extensions, blanks around it ignored; the counts stay.
    model.setSearchText("  20 ");
    // Under Hidden only 4 matches, by its name; 3 has neither a name nor an extension with "20" in
    // it.
    EXPECT_EQ(shownIds(model), QStringList{"4"});
    model.selectFilter("all");
    EXPECT_EQ(shownIds(model), (QStringList{"1", "2", "5"}));
    // The search ignores case: "ada" finds "Ada Lovelace".
    model.setSearchText("ada");
    EXPECT_EQ(shownIds(model), QStringList{"1"});
    const QVariantList segments = model.filterSegments();
    // The search for "ada" is still on and shows one card, yet the segments keep the counts of the
    // whole directory.
    EXPECT_EQ(segments.at(0).toMap().value("count").toInt(), 3);
    EXPECT_EQ(segments.at(2).toMap().value("count").toInt(), 2);

    model.setSearchText("nobody");
    EXPECT_TRUE(model.empty());
}

// The company search finds what every search finds, in the directory's order; the Hidden filter
// searches the hidden colleagues the same way.
TEST_F(ContactsScreenModelTest, FindsColleaguesByTheDirectorySearch) {
    source.directory = testing::searchDirectory();
    ContactsScreenModel model(source, time);
    QAbstractItemModelTester tester(model.cards(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The texts and their expected ids come from the shared search cases, so this screen is held
    // to the same results as other users of those cases. The kind names the failing case.
    for (const testing::DirectorySearch& search : testing::directorySearches()) {
        model.setSearchText(search.text);
        EXPECT_EQ(shownIds(model), search.found) << search.kind;
    }
    model.selectFilter("hidden");
    model.setSearchText("ha");
    EXPECT_EQ(shownIds(model), QStringList{"4"});
}

TEST_F(ContactsScreenModelTest, CardsShowExtensionsAndFollowTheDirectory) {
    ContactsScreenModel model(source, time);
    QAbstractItemModelTester tester(model.cards(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A short extension gets the "EXT" prefix, while a full number with a plus sign is shown as it
    // is.
    EXPECT_EQ(CompanyContactList::extensionText("204"), "EXT 204");
    EXPECT_EQ(CompanyContactList::extensionText("+15552000"), "+15552000");

    source.directory[1] = person("2", "Grace Hopper", "120", true);
    source.notify();
    // The index is taken after notify(), because a model index must not be kept across changes to
    // the rows. Grace is in row 1, behind Ada.
    const QModelIndex grace = model.cards()->index(1);
    EXPECT_TRUE(grace.data(CompanyContactList::isFavoriteRole).toBool());
    source.directory.removeAt(0);
    source.notify();
    EXPECT_EQ(shownIds(model), (QStringList{"2", "5"}));

    // The call is made by contact id; the model looks up the name, number and initials that the
    // source receives.
    model.call("5");
    ASSERT_EQ(source.calls.size(), 1);
    EXPECT_EQ(source.calls.at(0), (QStringList{"Barbara Liskov", "+15552000", "B"}));
}

TEST_F(ContactsScreenModelTest, OneSavePerContactAtATime) {
    ContactsScreenModel model(source, time);
    model.toggleFavorite("2");
    // While the first save for contact 2 is open, both a second favourite toggle and a hidden
    // toggle for it are dropped, not queued. Contact 1 is not held up by this, so its hidden save
    // goes out.
    model.toggleFavorite("2");
    model.toggleHidden("2");
    model.toggleHidden("1");
    EXPECT_EQ(source.favoriteSaves, QStringList{"2"});
    EXPECT_EQ(source.hiddenSaves, QStringList{"1"});
    // Row 1 is still contact 2, because contact 1 keeps row 0 until its hiding has been saved.
    EXPECT_TRUE(model.cards()->index(1).data(CompanyContactList::savingRole).toBool());

    source.release();
    settle();
    EXPECT_FALSE(model.isSaving("2"));
    EXPECT_FALSE(model.isSaving("1"));
    // Once the save has ended the contact accepts a new one, which gives the second "2".
    model.toggleFavorite("2");
    EXPECT_EQ(source.favoriteSaves, (QStringList{"2", "2"}));
}

TEST_F(ContactsScreenModelTest, FailedSavesShowTheirTextUntilTheNextSave) {
    // The type of the exception decides what is shown: a ContactPreferenceFailure brings its own
    // text for the user, while the message of another exception, such as "socket closed", is
    // replaced by kSaveFailed.
    struct Case {
        std::exception_ptr failure;
        QString shown;
    };
    const Case cases[] = {
        {std::make_exception_ptr(
             ContactPreferenceFailure("The directory has changed. Please retry.")),
         "The directory has changed. Please retry."},
        {std::make_exception_ptr(std::runtime_error("socket closed")),
         ContactsScreenModel::kSaveFailed},
    };
    for (const Case& c : cases) {
        ContactsScreenModel model(source, time);
        source.saveFailure = c.failure;
        model.toggleHidden("1");
        source.release();
        settle();
        EXPECT_EQ(model.preferenceError(), c.shown);
        EXPECT_FALSE(model.isSaving("1"));
        // Starting the next save clears the old error at once, before that save has ended.
        model.toggleFavorite("1");
        EXPECT_EQ(model.preferenceError(), "");
        // Ends the open save while this round's model still exists, so nothing is left over for
        // the next round.
        source.release();
        settle();
    }
}

TEST_F(ContactsScreenModelTest, ASaveEndingAfterTheScreenIsGoneChangesNothing) {
    auto model = std::make_unique<ContactsScreenModel>(source, time);
    model->toggleFavorite("1");
    // The model goes away with its save still open. It must have removed its listener by then, and
    // the result released afterwards must not touch the destroyed object.
    model.reset();
    EXPECT_TRUE(source.listeners.empty());
    source.release();
    settle();
}

TEST_F(ContactsScreenModelTest, PeriodicRefreshFollowsTheSourceAndTheLifecycle) {
    ContactsScreenModel model(source, time);
    // Showing the screen loads at once, and each 60 s that follow load again, so the count goes
    // from 1 to 2.
    model.shown();
    EXPECT_EQ(source.loads, QList<bool>{false});
    time.advance(std::chrono::seconds(60));
    EXPECT_EQ(source.loads.size(), 2);

    // With the cloud source selected, the ticks load nothing; switching back loads at once.
    model.selectSource(true);
    // Two full periods pass without a load, so the count stays 2 until the company source is
    // chosen again.
    time.advance(std::chrono::seconds(120));
    EXPECT_EQ(source.loads.size(), 2);
    model.selectSource(false);
    EXPECT_EQ(source.loads.size(), 3);

    // In the background the refresh stops altogether: three periods pass with no load. Coming back
    // loads at once and starts the 60 s period again, giving 4 and then 5.
    model.applicationStateChanged(false);
    time.advance(std::chrono::seconds(180));
    EXPECT_EQ(source.loads.size(), 3);
    EXPECT_FALSE(model.refreshRunning());
    model.applicationStateChanged(true);
    EXPECT_EQ(source.loads.size(), 4);
    time.advance(std::chrono::seconds(60));
    EXPECT_EQ(source.loads.size(), 5);

    // A retry asks for a load with true, where the load on showing the screen passed false.
    model.retryPreferences();
    EXPECT_EQ(source.loads.last(), true);
}

TEST_F(ContactsScreenModelTest, TheInitialCloudSearchChoosesTheSource) {
    EXPECT_FALSE(ContactsScreenModel(source, time).cloudSelected());
    // The search is trimmed before it is judged, so blanks alone don't select the cloud source.
    EXPECT_FALSE(ContactsScreenModel(source, time, "   ").cloudSelected());
    EXPECT_TRUE(ContactsScreenModel(source, time, " 555 ").cloudSelected());
}

// A cloud view model that records the application states it is told.
class RecordingCloudView final : public QObject {
    Q_OBJECT
public:
    // Q_INVOKABLE puts the method in the meta-object, so it can be called by name on a plain
    // QObject pointer.
    Q_INVOKABLE void applicationStateChanged(bool resumed) { states.append(resumed); }
    QList<bool> states;
};

TEST_F(ContactsScreenModelTest, TheCloudViewsModelLivesWhileTheCloudSourceIsChosen) {
    ContactsScreenModel model(source, time, " 555 ");
    QStringList opened;
    RecordingCloudView* view = nullptr;
    // Setting the opener opens the view straight away, because the initial search has already
    // selected the cloud source. The opener hands over ownership; view is only a borrowed pointer,
    // valid while the model keeps the object.
    model.setCloudViewOpener([&](const QString& search) {
        opened.append(search);
        auto made = std::make_unique<RecordingCloudView>();
        view = made.get();
        return made;
    });
    // The search reaches the opener with its blanks, although they were ignored when the source
    // was chosen.
    EXPECT_EQ(opened, QStringList{" 555 "});
    ASSERT_EQ(model.cloudModel(), view);
    model.applicationStateChanged(false);
    EXPECT_EQ(view->states, QList<bool>{false});

    // A QPointer turns null when its object is deleted, so the deletion can be checked without
    // touching freed memory.
    QPointer<QObject> first(view);
    model.selectSource(false);
    EXPECT_EQ(model.cloudModel(), nullptr);
    // A deletion asked for with deleteLater() waits for its event, so that event is delivered here
    // before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    model.selectSource(true);
    // Coming back to the cloud source opens a new view with the same initial search.
    EXPECT_EQ(opened, (QStringList{" 555 ", " 555 "}));
    EXPECT_NE(model.cloudModel(), nullptr);
}

TEST_F(ContactsScreenModelTest, CardColumnsKeepEachCardAtMost480Wide) {
    EXPECT_EQ(ContactsScreenModel::cardColumns(300), 1);
    EXPECT_EQ(ContactsScreenModel::cardColumns(480), 1);
    EXPECT_EQ(ContactsScreenModel::cardColumns(481), 2);
    // 972 is two cards of 480 and 12 px between them; one pixel more would make the cards too
    // wide, so a third column starts at 973.
    EXPECT_EQ(ContactsScreenModel::cardColumns(972), 2);
    EXPECT_EQ(ContactsScreenModel::cardColumns(973), 3);
}

}  // namespace
}  // namespace nembra

#include "contacts_screen_model_test.moc"
