/*
 * Drives the contacts view model against a fake directory and a hand-moved clock, then reads the
 * rows, messages and recorded calls it produces. A test changes the fake's fields and calls
 * notify() to make the model look again, or reports headings and grids as the view would. Delays
 * pass only through time.advance, while queued work runs in settle(), so many checks need one or
 * both first. Closing a model writes its state back to the directory, and the next one opened
 * restores it.
 */
#include "lib/features/contacts/presentation/cloud_contacts_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include "support/fake_time.h"
#include "support/ui/fake_cloud_contacts_directory.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::FakeCloudContactsDirectory;

CloudContact contact(const QString& id, QStringList phones = {}, ContactPreference flags = {}) {
    // The name is built from the id, so expected tooltips and initials follow from it: "two" gives
    // "Contact two" and "CT".
    return CloudContact{
        .id = id, .name = "Contact " + id, .phones = std::move(phones), .preference = flags};
}

// Models are locals of the test bodies, so they are destroyed before the fixture's members. They
// need this, because closing a model still releases listings and writes state to the directory.
class CloudContactsModelTest : public ::testing::Test {
protected:
    CloudContactsModelTest() {
        // The application must exist before a model is opened, since settle() works through its
        // event loop.
        testing::ensureGuiApplication();
        directory.directoryMetadata = CloudDirectoryMetadata{.ready = true,
                                                             .groups = {{"g1", "Sales", "Deals", 4},
                                                                        {"g2", "Support", "", 3},
                                                                        {"g3", "Legal", "", 2},
                                                                        {"g4", "Ops", "", 1},
                                                                        {"g5", "Hr", "", 1}}};
        // The groups, with the ungrouped one, are set open explicitly, because a collapsed group
        // does not load when its heading comes near.
        for (const QString& id : {"g1", "g2", "g3", "g4", "g5", "__ungrouped__"}) {
            directory.groupPreferences.insert(id, GroupPreference{.collapsed = false});
        }
    }

    std::unique_ptr<CloudContactsModel> open(const QString& initialSearch = {}) {
        auto model = std::make_unique<CloudContactsModel>(
            CloudContactsModel::Services{
                .directory = directory,
                .timers = time,
                .startCall =
                    [this](const QString& name, const QString& number, const QString& initials) {
                        // Calls are only recorded, as name, number and initials in that order.
                        started.append({name, number, initials});
                    }},
            initialSearch);
        // Fatal mode aborts the run as soon as the sections model breaks the item model rules, for
        // example by signalling rows that don't fit its count. Opening another model replaces the
        // tester.
        tester = std::make_unique<QAbstractItemModelTester>(
            model->sections(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        return model;
    }
    static void settle() {
        // Work handled in one pass may queue more, so several passes are made. This does not move
        // the fake clock.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
    static QStringList sectionKeys(const CloudContactsModel& model) {
        QStringList keys;
        // Keys come in row order, so comparing the list checks the order of sections as well as
        // their presence.
        for (const QVariantMap& row : model.sectionRows().rows()) {
            keys << row.value("sectionKey").toString();
        }
        return keys;
    }
    // Every group heading lies in the viewport.
    static void allHeadingsNear(CloudContactsModel& model) {
        // The headings all report the same position, so position gives none of them precedence in
        // loading.
        for (const QString& id : {"g1", "g2", "g3", "g4", "g5", "__ungrouped__"}) {
            model.reportHeading(id, 0, 0, 600);
        }
        // Groups are activated from queued work, so the result can only be read after settling.
        settle();
    }

    testing::FakeTime time;
    FakeCloudContactsDirectory directory;
    QList<QStringList> started;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(CloudContactsModelTest, GroupsInMetadataOrderLessHiddenOnesThenUngrouped) {
    directory.groupPreferences["g2"].hidden = true;
    auto model = open();
    EXPECT_TRUE(model->grouped());
    EXPECT_EQ(sectionKeys(*model),
              (QStringList{"group:g1", "group:g3", "group:g4", "group:g5", "group:__ungrouped__"}));
    QVariantMap ungrouped = model->sectionRows().row("group:__ungrouped__");
    EXPECT_EQ(ungrouped.value("name"), "Ungrouped");
    // The ungrouped count comes from the separate contact counts, which have not arrived yet, so
    // it starts at zero. The named groups already show the counts from their metadata.
    EXPECT_EQ(ungrouped.value("count").toLongLong(), 0);
    EXPECT_FALSE(ungrouped.value("canHide").toBool());
    EXPECT_EQ(model->sectionRows().row("group:g1").value("hideTooltip"), "Hide Sales for me");
    EXPECT_EQ(model->sectionRows().row("group:g1").value("countLabel"), "4 total contacts");
    EXPECT_EQ(model->hiddenGroupsText(), "Hidden groups (1)");
    EXPECT_EQ(model->hiddenGroups().size(), 1);

    EXPECT_EQ(model->summaryText(), "Cloud Contacts");
    // Assigning to the fake signals nothing; notify() makes the model read it again. The summary
    // takes the given total of 42 and does not add up the groups.
    directory.contactCounts = CloudContactCounts{.total = 42, .ungrouped = 7};
    directory.notify();
    EXPECT_EQ(model->summaryText(), "42 total cloud contacts");
    EXPECT_EQ(model->sectionRows().row("group:__ungrouped__").value("count").toLongLong(), 7);
}

TEST_F(CloudContactsModelTest, NothingIsListedUntilTheDirectoryIsReady) {
    // Absent metadata and metadata that says not ready both list nothing, but only the second
    // brings a not-ready message.
    directory.directoryMetadata.reset();
    auto model = open();
    EXPECT_FALSE(model->listing());
    EXPECT_TRUE(sectionKeys(*model).isEmpty());
    EXPECT_TRUE(model->messages().isEmpty());

    directory.directoryMetadata = CloudDirectoryMetadata::notReady();
    directory.loadError = "Could not load cloud contacts. Please retry.";
    directory.countsFailure = "Could not refresh contact counts.";
    directory.notify();
    EXPECT_TRUE(sectionKeys(*model).isEmpty());
    QStringList keys;
    for (const QVariant& message : model->messages()) {
        keys << message.toMap().value("key").toString();
    }
    // The order is fixed: load error, counts error, then the not-ready notice last.
    EXPECT_EQ(keys, (QStringList{"cloud-contacts-error", "cloud-contacts-counts-error",
                                 "cloud-contacts-not-ready"}));
    EXPECT_EQ(model->messages().last().toMap().value("text"), CloudContactsModel::kNotReady);

    // Retrying goes by message key, so this one forces the counts to load again and not the
    // directory.
    model->retryMessage("cloud-contacts-counts-error");
    EXPECT_EQ(directory.calls.last(), "loadCounts(force)");
}

TEST_F(CloudContactsModelTest, TheSecondCharacterSwitchesToOneListAfterTheTypingPauses) {
    auto model = open();
    QSignalSpy jumps(model.get(), &CloudContactsModel::scrollToTop);
    // One character is too short to leave the grouped view, but once the typing pause has passed
    // the view still jumps to the top.
    model->setSearchText("a");
    time.advance(250ms);
    EXPECT_TRUE(model->grouped());
    EXPECT_EQ(jumps.count(), 1);

    model->setSearchText("ad");
    // The pause is exactly 250 ms: nothing changes at 249, and the next millisecond switches to
    // the single list.
    time.advance(249ms);
    EXPECT_TRUE(model->grouped());
    time.advance(1ms);
    EXPECT_FALSE(model->grouped());
    EXPECT_EQ(sectionKeys(*model), QStringList{"list"});
    const CloudContactQuery query{.search = "ad"};
    // The listing is held as soon as the pause ends; its request for a fresh page is counted after
    // settling.
    EXPECT_EQ(model->heldKeys(), QStringList{query.key()});
    EXPECT_EQ(jumps.count(), 2);
    settle();
    EXPECT_EQ(directory.list(query)->freshRequests, 1);

    model->setSearchText("a");
    time.advance(250ms);
    EXPECT_TRUE(model->grouped());
    // Going back to one character returns to groups and must let go of the search listing, or it
    // would stay held unused.
    EXPECT_EQ(directory.released, QStringList{query.key()});
}

TEST_F(CloudContactsModelTest, FiltersListOneQueryByTheUsersCurrentFlags) {
    struct Case {
        const char* filter;
        QStringList shown;
    };
    const Case cases[] = {{"all", {"plain", "favorite"}},
                          {"favorites", {"favorite"}},
                          {"hidden", {"hidden", "hiddenFavorite"}}};
    for (const Case& c : cases) {
        // The previous pass's model saved its filter and search when it closed. Without this reset
        // the next one would restore them.
        directory.state = {};
        auto model = open();
        model->selectFilter(c.filter);
        const CloudContactQuery query{.filter = model->filterValue()};
        // The "all" filter shows groups while the search is empty, so two letters are needed to
        // get the single "list" row that is read below.
        if (model->filterValue() == CloudContactFilter::all) {
            model->setSearchText("co");
            time.advance(250ms);
        }
        const CloudContactQuery held = model->filterValue() == CloudContactFilter::all
                                           ? CloudContactQuery{.search = "co"}
                                           : query;
        // The page holds the same five contacts in each case, so the differences come from the
        // model's own filtering. A contact that is both favorite and hidden appears only under
        // "hidden".
        directory.list(held)->finish({contact("plain"), contact("favorite", {}, {.favorite = true}),
                                      contact("hidden", {}, {.hidden = true}),
                                      contact("hiddenFavorite", {}, {true, true}),
                                      contact("elsewhere")});
        // This is set after the page arrived, so notify() is needed to filter again. Such a
        // contact is left out of all three views, even "hidden".
        directory.hiddenEverywhere = {"elsewhere"};
        directory.notify();
        QStringList shown;
        for (const QVariant& card : model->sectionRows().row("list").value("cards").toList()) {
            shown << card.toMap().value("contactId").toString();
        }
        EXPECT_EQ(shown, c.shown) << c.filter;
    }
}

TEST_F(CloudContactsModelTest, AtMostThreeFirstPagesLoadAtOnce) {
    auto model = open();
    allHeadingsNear(*model);
    // Six headings are near, but only three first pages may load at once; the others wait without
    // a listing.
    EXPECT_EQ(model->activatedGroups(), (QSet<QString>{"g1", "g2", "g3"}));
    EXPECT_EQ(directory.held().size(), 3);
    for (const QString& id : {"g1", "g2", "g3"}) {
        EXPECT_EQ(directory.groupList(id)->freshRequests, 1) << id.toStdString();
        EXPECT_TRUE(directory.groupList(id)->loading());
    }
    EXPECT_TRUE(model->sectionRows().row("group:g1").value("listLoading").toBool());
    EXPECT_FALSE(model->sectionRows().row("group:g4").value("hasList").toBool());

    directory.groupList("g2")->finish({contact("a")});
    settle();
    // A finished page frees one place and one waiting group takes it. Which one is left open, so
    // any of the three will do.
    EXPECT_TRUE(model->activatedGroups().contains("g4") ||
                model->activatedGroups().contains("g5") ||
                model->activatedGroups().contains("__ungrouped__"));
    // Finished groups stay in the activated set: g2 plus the two still loading plus the new one
    // makes four.
    EXPECT_EQ(model->activatedGroups().size(), 4);

    for (const QString& id : {"g1", "g3", "g4", "g5", "__ungrouped__"}) {
        directory.groupList(id)->finish({});
        // Settling inside the loop lets a waiting group take the freed place before the next page
        // finishes.
        settle();
    }
    EXPECT_EQ(model->activatedGroups().size(), 6);
}

TEST_F(CloudContactsModelTest, CollapsedGroupsStayClosedAndCollapsingReleasesTheListing) {
    directory.groupPreferences["g1"].collapsed = true;
    auto model = open();
    // Only g2 meets both conditions: g1 is collapsed, and g3 reports 2000 against a viewport of
    // 600.
    model->reportHeading("g1", 0, 0, 600);
    model->reportHeading("g2", 0, 0, 600);
    model->reportHeading("g3", 2000, 0, 600);
    settle();
    EXPECT_EQ(model->activatedGroups(), QSet<QString>{"g2"});

    // Holding the save shows the state in between: the row is marked as saving while the stored
    // preference is still open.
    directory.gate.hold = true;
    model->toggleGroup("g2");
    EXPECT_TRUE(model->sectionRows().row("group:g2").value("saving").toBool());
    EXPECT_TRUE(directory.groupPreference("g2").collapsed == false);
    directory.gate.release();
    settle();
    // Writing the collapsed flag must leave the group's other flag alone.
    EXPECT_FALSE(directory.groupPreference("g2").hidden);
    EXPECT_TRUE(directory.groupPreference("g2").collapsed);
    EXPECT_TRUE(directory.held().isEmpty());
    // Collapsing releases the listing but keeps the group in the activated set.
    EXPECT_TRUE(model->activatedGroups().contains("g2"));
}

TEST_F(CloudContactsModelTest, RevalidatesEveryMinuteOnlyInFrontAndOneAtATime) {
    auto model = open();
    allHeadingsNear(*model);
    directory.groupList("g1")->finish({contact("a")});
    // Reporting the grid makes the listing visible and tells it which cards are on screen, here
    // the single contact "a".
    model->reportGrid("group:g1", 40, 0, 600, 2);
    settle();
    EXPECT_TRUE(directory.groupList("g1")->visible());
    EXPECT_EQ(directory.groupList("g1")->shownIds, QSet<QString>{"a"});

    time.advance(60s);
    ASSERT_EQ(directory.refreshes.size(), 1);
    EXPECT_FALSE(directory.refreshes[0].force);
    EXPECT_FALSE(directory.refreshes[0].resumed);
    // Only g1 has reported a visible grid, so the timed refresh names its query alone, though g2
    // and g3 are held too.
    EXPECT_EQ(directory.refreshes[0].keys, QStringList{CloudContactQuery{.groupId = "g1"}.key()});

    model->applicationStateChanged(false);
    // Three full intervals pass in the background without a refresh.
    time.advance(180s);
    EXPECT_EQ(directory.refreshes.size(), 1);
    EXPECT_FALSE(model->revalidationRunning());

    // Holding the refresh open keeps it running while others are asked for. Coming to the front
    // starts one at once, without waiting for the minute.
    directory.refreshGate.hold = true;
    model->applicationStateChanged(true);
    ASSERT_EQ(directory.refreshes.size(), 2);
    EXPECT_TRUE(directory.refreshes[1].resumed);
    // Both the manual request and the next minute's tick are dropped while a refresh runs. They
    // are not queued either: after the release only the new request makes a third.
    model->refreshContacts();
    time.advance(60s);
    EXPECT_EQ(directory.refreshes.size(), 2);
    directory.refreshGate.release();
    settle();
    model->refreshContacts();
    ASSERT_EQ(directory.refreshes.size(), 3);
    EXPECT_TRUE(directory.refreshes[2].force);
}

TEST_F(CloudContactsModelTest, OpeningRestoresWhatTheLastClosingLeft) {
    struct Case {
        const char* initial;
        const char* search;
        CloudContactFilter filter;
        double offset;
    };
    // With no initial search everything saved comes back. " ADA " equals the saved "ada" once
    // trimmed and lower-cased, so filter and offset are kept while the text stays as given. "bob"
    // is a different search, so the filter returns to all and the offset to 0.
    const Case cases[] = {
        {"", "ada", CloudContactFilter::favorites, 120},
        {" ADA ", " ADA ", CloudContactFilter::favorites, 120},
        {"bob", "bob", CloudContactFilter::all, 0},
    };
    for (const Case& c : cases) {
        // Closing the model of the previous pass overwrote the state, so it is set anew for each
        // case.
        directory.state = {.search = "ada",
                           .filter = CloudContactFilter::favorites,
                           .scrollOffset = 120,
                           .activatedGroups = {"g1"},
                           .showHiddenGroups = true};
        auto model = open(c.initial);
        EXPECT_EQ(model->searchText(), c.search) << c.initial;
        EXPECT_EQ(model->filterValue(), c.filter) << c.initial;
        EXPECT_EQ(model->initialScrollOffset(), c.offset) << c.initial;
        EXPECT_EQ(model->activatedGroups(), QSet<QString>{"g1"});
        EXPECT_TRUE(model->showHiddenGroups());
        // The initial search counts as settled at once; the clock has not moved, so no typing
        // pause applies.
        EXPECT_EQ(model->settledSearch(), QString(c.search).trimmed().toLower());
    }
}

TEST_F(CloudContactsModelTest, ClosingKeepsTheStateOnlyForTheSameUser) {
    {
        auto model = open();
        allHeadingsNear(*model);
        // The clock is not advanced, so this text is saved on closing even though its pause never
        // ended. The end of the block closes the model.
        model->setSearchText("x");
        model->setScrollOffset(64);
        model->toggleHiddenGroups();
    }
    EXPECT_EQ(directory.state.search, "x");
    EXPECT_EQ(directory.state.scrollOffset, 64);
    EXPECT_EQ(directory.state.activatedGroups, (QSet<QString>{"g1", "g2", "g3"}));
    EXPECT_TRUE(directory.state.showHiddenGroups);
    EXPECT_TRUE(directory.held().isEmpty());

    auto model = open();
    QSignalSpy jumps(model.get(), &CloudContactsModel::scrollToTop);
    model->selectFilter("hidden");
    directory.account = "acc1:usr2";
    // The new user's state must be in place before notify(), because the model then notices the
    // other account and starts afresh.
    directory.state = {};
    directory.notify();
    settle();
    EXPECT_EQ(model->searchText(), "");
    EXPECT_EQ(model->filterValue(), CloudContactFilter::all);
    EXPECT_TRUE(model->activatedGroups().isEmpty());
    // One jump comes from choosing the filter, the other from the change of user.
    EXPECT_EQ(jumps.count(), 2);
    // The account changes without notify(), so the model still holds the former user's view when
    // it closes. Writing it then would put one user's state under another's account.
    directory.account = "acc1:usr3";
    const int writes = directory.stateWrites;
    model.reset();
    EXPECT_EQ(directory.stateWrites, writes);
}

TEST_F(CloudContactsModelTest, SaveFailuresShowTheServicesTextOrTheViewsOwn) {
    auto model = open();
    model->selectFilter("favorites");
    const CloudContactQuery query{.filter = CloudContactFilter::favorites};
    directory.list(query)->finish({contact("a", {}, {.favorite = true})});
    struct Case {
        std::exception_ptr failure;
        QString shown;
    };
    // Text from a CloudDirectoryFailure is meant for the user and shown as it is. Other
    // exceptions, such as "socket", are replaced by the model's own sentence.
    const Case cases[] = {
        {std::make_exception_ptr(CloudDirectoryFailure("Could not connect. Check your "
                                                       "connection and retry.")),
         "Could not connect. Check your connection and retry."},
        {std::make_exception_ptr(std::runtime_error("socket")), CloudContactsModel::kSaveFailed},
    };
    directory.gate.hold = true;
    for (const Case& c : cases) {
        directory.saveFailure = c.failure;
        model->toggleFavorite("a");
        // In the second pass an error from the first is still showing, so starting a new save has
        // to clear it.
        EXPECT_FALSE(model->mutationError());
        directory.gate.release();
        settle();
        EXPECT_EQ(model->mutationError().value_or("none"), c.shown);
        EXPECT_EQ(model->messages().last().toMap().value("key"), "cloud-contacts-mutation-error");
    }
    directory.saveFailure = nullptr;
    model->toggleFavorite("a");
    EXPECT_FALSE(model->mutationError());
    EXPECT_TRUE(model->sectionRows()
                    .row("list")
                    .value("cards")
                    .toList()[0]
                    .toMap()
                    .value("saving")
                    .toBool());
    // The contact started as a favorite, so one toggle stores false. This second toggle comes
    // while the card is saving and must be ignored; if it counted, the flag would be true again.
    model->toggleFavorite("a");
    directory.gate.release();
    settle();
    EXPECT_FALSE(directory.contactPreferences.value("a").favorite);
}

TEST_F(CloudContactsModelTest, CardsTellNumbersContextAndActions) {
    auto model = open();
    model->setSearchText("co");
    time.advance(250ms);
    CloudContact two = contact("two", {"+15550001", "+15550002"});
    two.jobTitle = "Buyer";
    two.company = "Acme";
    two.emails = {"two@acme.test"};
    CloudContact none = contact("none");
    none.emails = {"none@acme.test"};
    // The second argument says that more pages follow, which is what offers the load-more action
    // below.
    directory.list({.search = "co"})->finish({two, none}, true);
    const QVariantList cards = model->sectionRows().row("list").value("cards").toList();
    ASSERT_EQ(cards.size(), 2);
    const QVariantMap first = cards[0].toMap();
    EXPECT_EQ(first.value("number"), "+15550001");
    // The subtitle's rest opens with a separator because the number stands before it. The contact
    // without a number gets its email with no separator.
    EXPECT_EQ(first.value("subtitleRest"), " · Buyer at Acme · two@acme.test");
    EXPECT_EQ(first.value("details"),
              "Contact two\nBuyer at Acme\n+15550001\n+15550002\ntwo@acme.test");
    EXPECT_EQ(first.value("favoriteTooltip"), "Favorite Contact two");
    EXPECT_EQ(first.value("hiddenTooltip"), "Hide Contact two");
    EXPECT_EQ(first.value("callTooltip"), "Call Contact two");
    EXPECT_EQ(first.value("otherNumbersTooltip"), "Call another number for Contact two");
    EXPECT_EQ(first.value("numberLabels").toStringList(),
              (QStringList{"Call +15550001", "Call +15550002"}));
    const QVariantMap second = cards[1].toMap();
    EXPECT_EQ(second.value("subtitleRest"), "none@acme.test");
    EXPECT_EQ(second.value("callTooltip"), "No phone number");
    EXPECT_FALSE(second.value("canCall").toBool());
    EXPECT_TRUE(model->sectionRows().row("list").value("showLoadMore").toBool());

    // Only a number the contact really has is dialled, so the unknown one and the contact with no
    // phone start nothing. The initials passed on come from the name: "Contact two" gives CT.
    model->call("two", "+15550002");
    model->call("two", "+19999999");
    model->call("none");
    EXPECT_EQ(started, (QList<QStringList>{{"Contact two", "+15550002", "CT"}}));
}

TEST_F(CloudContactsModelTest, EmptyPagesSayWhetherMoreMayMatch) {
    auto model = open();
    model->selectFilter("hidden");
    const auto list = directory.list({.filter = CloudContactFilter::hidden});
    // Contact "a" is not hidden, so filtering empties a page that did bring a contact. The text
    // therefore depends on whether more pages could still hold a match.
    list->finish({contact("a")}, true);
    EXPECT_EQ(model->sectionRows().row("list").value("emptyText"),
              "No matches in this page. Load more to continue.");
    list->finish({contact("a")}, false);
    EXPECT_EQ(model->sectionRows().row("list").value("emptyText"), "No contacts match this view.");
}

TEST(CloudGridVisibility, CardsOnScreenFollowTheRowsAndTheViewport) {
    struct Case {
        double offset;
        double extent;
        int columns;
        int cards;
        bool visible;
        int first;
        int last;
    };
    // Card indexes follow from rows and columns: rows 1-2 in two columns are cards 2 to 5, and
    // five rows end at card 9. An empty range is written as first 0 and last -1; the visible flag
    // tells a grid out of view from one in view that has no cards.
    const Case cases[] = {
        {-100, 500, 2, 10, true, 0, 9},  // the grid starts below the top: rows 0-4
        {-100, 50, 2, 10, true, 0, 1},   // only the first row reaches into view
        {90, 100, 2, 10, true, 2, 5},    // rows 1-2
        {500, 300, 2, 6, false, 0, -1},  // scrolled past the grid
        {0, 0, 2, 6, false, 0, -1},      // below the viewport
        {0, 300, 1, 0, true, 0, -1},     // no cards, still in view
    };
    for (const Case& c : cases) {
        const CloudGridVisibility at =
            CloudContactsModel::gridVisibility(c.offset, c.extent, c.columns, c.cards);
        EXPECT_EQ(at.visible, c.visible) << c.offset << "," << c.extent;
        EXPECT_EQ(at.first, c.first) << c.offset << "," << c.extent;
        EXPECT_EQ(at.last, c.last) << c.offset << "," << c.extent;
    }
    // The widths pin the edges of the column steps: 972 still gives two columns, and one more
    // makes three.
    EXPECT_EQ(CloudContactsModel::cardColumns(480), 1);
    EXPECT_EQ(CloudContactsModel::cardColumns(500), 2);
    EXPECT_EQ(CloudContactsModel::cardColumns(972), 2);
    EXPECT_EQ(CloudContactsModel::cardColumns(973), 3);
}

}  // namespace
}  // namespace nembra
