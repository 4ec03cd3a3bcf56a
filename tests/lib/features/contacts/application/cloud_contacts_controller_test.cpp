/*
 * Checks how the controller caches and shares gateway answers and when it throws them away. Most
 * tests follow one pattern: hold the gateway's gate, start a task, change something while the
 * answer is pending, release the gate, then run the task and inspect the result. Call counts and
 * diagnostics tell a cached or shared answer from a new request, and the fake clock decides what
 * is still fresh. A session switch or a save can make a pending answer stale, and several tests
 * pin down what becomes of it.
 */
#include "lib/features/contacts/application/cloud_contacts_controller.h"

#include "tests/lib/features/contacts/application/cloud_contacts_fixture.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::cloudContact;
using testing::CloudContactsFixture;
using testing::failureText;
using testing::runTask;
using testing::userSession;

const CloudContactQuery kAll{};
const CloudContactQuery kFavorites{.filter = CloudContactFilter::favorites};

class CloudContactsControllerTest : public CloudContactsFixture {};

TEST_F(CloudContactsControllerTest, MetadataLoadsAreSharedFreshAndRetriedAfterFailure) {
    // Holding the gate keeps the first load pending, so the second call finds it running and joins
    // it instead of asking the gateway again.
    gateway->gate.hold = true;
    auto first = controller->loadMetadata();
    auto second = controller->loadMetadata();
    EXPECT_TRUE(controller->loading());
    gateway->gate.release();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(gateway->count("loadMetadata"), 1);
    gateway->gate.hold = false;

    time.advance(59s);
    runTask(controller->loadMetadata());
    EXPECT_EQ(controller->diagnostics().metadataHits, 1);
    EXPECT_EQ(gateway->count("loadMetadata"), 1);

    gateway->metadata = []() -> CloudDirectoryMetadata { throw std::runtime_error("down"); };
    // The forced load skips the fresh copy and fails. The error is reported, but the metadata
    // loaded earlier stays usable.
    runTask(controller->loadMetadata(true));
    EXPECT_EQ(controller->error(), CloudContactsController::kLoadFailed);
    EXPECT_TRUE(controller->metadata() && controller->metadata()->ready);
    EXPECT_FALSE(controller->loading());
    gateway->metadata = [] { return CloudDirectoryMetadata{.ready = true}; };
    // The clock still stands at 59 s, where an unforced load was a hit before. After a failure it
    // must go to the gateway, hence the third call.
    runTask(controller->loadMetadata());
    EXPECT_EQ(gateway->count("loadMetadata"), 3);
    EXPECT_EQ(controller->error(), std::nullopt);
}

TEST_F(CloudContactsControllerTest, CountsWaitForAReadyDirectory) {
    // Counts are asked for twice, once before metadata was loaded and once after it came back not
    // ready. Neither attempt may reach the gateway.
    runTask(controller->loadCounts());
    gateway->metadata = [] { return CloudDirectoryMetadata::notReady(); };
    runTask(controller->loadMetadata());
    runTask(controller->loadCounts());
    EXPECT_EQ(gateway->count("loadCounts"), 0);
}

TEST_F(CloudContactsControllerTest, SessionSwitchDropsEverythingOnce) {
    runTask(controller->fetchPage(kAll, std::nullopt));
    const auto pager = controller->acquirePager(kAll);
    notifications = 0;
    // Setting the session that is already current must leave the state alone and notify nobody.
    controller->setSession(userSession("usr1"));
    EXPECT_EQ(notifications, 0);

    controller->setSession(userSession("usr2"));
    // Listeners hear of the switch once, although pagers, pages and session all change with it.
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(pager->isDisposed());
    EXPECT_EQ(controller->registeredPagers(), 0);
    EXPECT_FALSE(controller->cachedPage(kAll));
    EXPECT_EQ(controller->accountKey(), "acc1:usr2");
    EXPECT_EQ(gateway->session->userId(), "usr2");
}

TEST_F(CloudContactsControllerTest, AFetchAnsweredAfterASwitchIsStale) {
    gateway->gate.hold = true;
    auto fetch = controller->fetchPage(kAll, std::nullopt);
    // The switch happens while the page is on its way. The late answer belongs to usr1, so it has
    // to fail and must not enter the cache that usr2 reads.
    controller->setSession(userSession("usr2"));
    gateway->gate.release();
    EXPECT_EQ(failureText(std::move(fetch)), CloudContactsController::kDirectoryChanged);
    EXPECT_FALSE(controller->cachedPage(kAll));
    controller->setSession(std::nullopt);
    // Without a session the failure text differs from the stale one, so callers can tell the two
    // cases apart.
    EXPECT_EQ(failureText(controller->fetchPage(kAll, std::nullopt)),
              CloudContactsController::kUnavailable);
}

TEST_F(CloudContactsControllerTest, PagesAreCachedSharedAndEvictedLeastRecentlyUsed) {
    runTask(controller->fetchPage(kAll, std::nullopt));
    runTask(controller->fetchPage(kAll, std::nullopt));
    EXPECT_EQ(controller->diagnostics().pageHits, 1);
    gateway->gate.hold = true;
    // Forcing skips the cached page, but two forced requests for the same page still share one
    // running fetch.
    auto a = controller->fetchPage(kAll, std::nullopt, true);
    auto b = controller->fetchPage(kAll, std::nullopt, true);
    gateway->gate.release();
    runTask(std::move(a));
    runTask(std::move(b));
    EXPECT_EQ(controller->diagnostics().sharedPageRequests, 1);
    gateway->gate.hold = false;

    // With the page for kAll these make 31 pages, one over the limit of 30. kAll was used before
    // q0 was fetched, so it is the one to go, and q0 stays.
    for (int i = 0; i < 30; ++i) {
        runTask(controller->fetchPage({.search = QStringLiteral("q%1").arg(i)}, std::nullopt));
    }
    EXPECT_EQ(controller->cachedPages(), 30);
    EXPECT_FALSE(controller->cachedPage(kAll));
    EXPECT_TRUE(controller->cachedPage({.search = "q0"}));
    // Ageing makes a page stale; it is the size limit above that removed one.
    time.advance(61s);
    EXPECT_FALSE(controller->pageIsFresh({.search = "q0"}));
}

TEST_F(CloudContactsControllerTest, AFavouriteSavePatchesAllPagesAndDropsFilteredOnes) {
    runTask(controller->fetchPage(kAll, std::nullopt));
    runTask(controller->fetchPage(kFavorites, std::nullopt));
    gateway->gate.hold = true;
    // This favourites fetch is held at the gate, while lowering `hold` right after it lets the
    // save below pass at once. The save therefore completes before the older fetch is answered.
    auto runningFavourites = controller->fetchPage(kFavorites, std::nullopt, true);
    gateway->gate.hold = false;
    // Index 1 is c001 in the fixture's directory.
    const CloudContact contact = controller->cachedPage(kAll)->contacts.at(1);
    EXPECT_TRUE(runTask(controller->saveContactPreference(contact, {.favorite = true})));
    gateway->gate.release();

    // The pending list was asked for before the save and could lack the new favourite, so it is
    // refused.
    EXPECT_EQ(failureText(std::move(runningFavourites)),
              CloudContactsController::kDirectoryChanged);
    // The unfiltered page keeps its members whatever the flag says, so it is patched in place. A
    // favourites page may gain or lose members, so it is dropped and must be fetched again.
    EXPECT_TRUE(controller->cachedPage(kAll)->contacts.at(1).preference.favorite);
    EXPECT_FALSE(controller->cachedPage(kFavorites));
    EXPECT_TRUE(controller->preferenceFor(contact).favorite);
}

TEST_F(CloudContactsControllerTest, ABatchStartedBeforeASaveLeavesThatContactAlone) {
    // Each id comes back hidden and not favourite, which differs from the saved value in both
    // flags and shows which answer won.
    gateway->contactPreferences = [](const QStringList& ids) {
        ContactPreferences loaded;
        for (const QString& id : ids) {
            loaded.insert(id, {.favorite = false, .hidden = true});
        }
        return loaded;
    };
    gateway->gate.hold = true;
    auto batch = controller->loadContactPreferences({"a", "b"});
    // The save starts after the batch was sent, so what the batch says about "a" is older than the
    // save. Contact "b" was not saved and takes the batch's value.
    auto save = controller->saveContactPreference(cloudContact("a"), {.favorite = true});
    gateway->gate.release();  // the batch answers first, then the save
    gateway->gate.release();
    runTask(std::move(batch));
    EXPECT_TRUE(runTask(std::move(save)));
    EXPECT_EQ(controller->preferenceFor(cloudContact("a")), (ContactPreference{.favorite = true}));
    EXPECT_TRUE(controller->preferenceFor(cloudContact("b")).hidden);

    gateway->gate.hold = false;
    runTask(controller->loadContactPreferences({"a", "b"}));
    EXPECT_EQ(gateway->count("loadContactPreferences"), 1);  // both remembered within 60 s
}

TEST_F(CloudContactsControllerTest, RemembersAtMostFifteenHundredPreferences) {
    QStringList ids;
    // The loop includes 1500, which makes 1501 ids, one more than are remembered.
    for (int i = 0; i <= 1500; ++i) {
        ids << QStringLiteral("p%1").arg(i);
    }
    runTask(controller->loadContactPreferences(ids));
    EXPECT_EQ(controller->rememberedPreferences(), 1500);
    // Clearing the log leaves just the next load to be counted.
    gateway->calls.clear();
    runTask(controller->loadContactPreferences({"p0", "p1"}));
    EXPECT_EQ(gateway->count("loadContactPreferences"), 1);  // p0 was evicted, p1 is fresh
}

TEST_F(CloudContactsControllerTest, SavesReportWhatHappened) {
    gateway->gate.hold = true;
    auto first = controller->saveGroupPreference("g1", {.hidden = true});
    EXPECT_TRUE(controller->isSavingGroup("g1"));
    // A second save for a group that is still being saved returns false at once and does not wait
    // for the gate.
    EXPECT_FALSE(runTask(controller->saveGroupPreference("g1", {})));  // ignored
    gateway->gate.release();
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(controller->groupPreference("g1").hidden);
    EXPECT_FALSE(controller->isSavingGroup("g1"));
    gateway->gate.hold = false;

    // An unknown exception is turned into the general save error, while the message of a
    // CloudContactsException reaches the caller unchanged.
    gateway->save = [](const QString&, const QString&) { throw std::runtime_error("socket"); };
    EXPECT_EQ(failureText(controller->saveGroupPreference("g2", {})),
              CloudContactsController::kSaveFailed);
    gateway->save = [](const QString&, const QString&) {
        throw CloudContactsException(CloudContactsException::kAccessDenied);
    };
    EXPECT_EQ(failureText(controller->saveContactPreference(cloudContact("x"), {})),
              CloudContactsException::kAccessDenied);
    // The saving mark must be cleared after a failure too, or later saves for this contact would
    // be ignored.
    EXPECT_FALSE(controller->isSavingContact("x"));

    controller->setSession(std::nullopt);
    // Signed out, a save reports false instead of failing.
    EXPECT_FALSE(runTask(controller->saveContactPreference(cloudContact("x"), {})));
}

TEST_F(CloudContactsControllerTest, CompanyToggles) {
    gateway->companyPreferences = [] { return ContactPreferences{{"u1", {.favorite = true}}}; };
    gateway->gate.hold = true;
    // A toggle flips the stored value, so the preferences have to be loaded before anything is
    // saved. That makes two gateway calls in sequence, and each needs its own release.
    auto first = controller->toggleCompanyPreference("u1", ContactPreferenceField::hidden);
    EXPECT_FALSE(
        runTask(controller->toggleCompanyPreference("u1", ContactPreferenceField::hidden)));
    gateway->gate.release();  // the preference load
    gateway->gate.release();  // the save
    EXPECT_TRUE(runTask(std::move(first)));
    // The loaded favourite flag survives, and hidden goes from false to true.
    EXPECT_EQ(controller->companyPreference("u1"),
              (ContactPreference{.favorite = true, .hidden = true}));
    EXPECT_EQ(gateway->count("saveCompanyPreference"), 1);
    gateway->gate.hold = false;

    // The switch discards the loaded preferences, so the next toggle has to load them again and
    // meets the failure. Without a known value there is nothing to flip, and the toggle fails
    // instead of guessing.
    controller->setSession(userSession("usr2"));
    gateway->companyPreferences = []() -> ContactPreferences { throw std::runtime_error("down"); };
    EXPECT_EQ(
        failureText(controller->toggleCompanyPreference("u1", ContactPreferenceField::favorite)),
        CloudContactsController::kPreferencesNotLoaded);
    EXPECT_EQ(controller->companyPreferencesError(), CloudContactsController::kSyncFailed);
    EXPECT_EQ(controller->companyPreference("u1"), ContactPreference{});
}

TEST_F(CloudContactsControllerTest, VisibilityInGroups) {
    gateway->metadata = [] {
        return CloudDirectoryMetadata{.ready = true,
                                      .groups = {{.id = "g1"}, {.id = "g2"}},
                                      .preferences = {{"g1", {.hidden = true}}}};
    };
    runTask(controller->loadMetadata());
    // A contact is hidden when it has at least one known group and all its known groups are
    // hidden. Unknown groups count for nothing: {"g1", "x"} is judged by g1 alone and is hidden,
    // while {"g1", "g2"} is visible through g2.
    const struct {
        QStringList groups;
        bool visible;
    } cases[] = {{{}, true},
                 {{"unknown"}, true},
                 {{"g1"}, false},
                 {{"g1", "g2"}, true},
                 {{"g1", "x"}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(controller->visibleInGroups(cloudContact("c", c.groups)), c.visible)
            << c.groups.join(',').toStdString();
    }
}

TEST_F(CloudContactsControllerTest, LookupsNeedACurrentSession) {
    gateway->lookup = [](const QString&) { return QList<CloudContact>{cloudContact("a")}; };
    EXPECT_EQ(runTask(controller->lookupNumber("101")).size(), 1);
    gateway->gate.hold = true;
    // A lookup overtaken by a session switch gives an empty list, unlike a page fetch, which
    // fails.
    auto late = controller->lookupNumber("101");
    controller->setSession(userSession("usr2"));
    gateway->gate.release();
    EXPECT_TRUE(runTask(std::move(late)).isEmpty());
    controller->setSession(std::nullopt);
    EXPECT_TRUE(runTask(controller->lookupNumber("101")).isEmpty());
    // The signed-out lookup never reached the gateway; the two calls are the first one and the
    // late one.
    EXPECT_EQ(gateway->count("lookupNumber"), 2);
}

TEST_F(CloudContactsControllerTest, RefreshMakesNothingFreshButKeepsPagesToStartFrom) {
    runTask(controller->fetchPage(kAll, std::nullopt));
    const int identity = controller->identityRevision();
    runTask(controller->refresh());
    EXPECT_EQ(controller->identityRevision(), identity + 1);
    EXPECT_FALSE(controller->pageIsFresh(kAll));
    const auto pager = controller->acquirePager(kAll);
    // The stale page still fills a new pager with its 50 contacts, so a list has something to show
    // while it is loaded again.
    EXPECT_TRUE(pager->loaded());
    EXPECT_EQ(pager->contactCount(), 50);
    EXPECT_EQ(gateway->count("loadCounts"), 1);
}

TEST_F(CloudContactsControllerTest, RevalidatingWhatIsShownReadsTheShownFlags) {
    runTask(controller->fetchPage(kAll, std::nullopt));
    const auto pager = controller->acquirePager(kAll);
    pager->visibleContactIds = {"c001", "c002"};
    QStringList asked;
    gateway->contactPreferences = [&](const QStringList& ids) {
        asked = ids;
        return ContactPreferences();
    };
    // 120 s lies between the two limits: still valid for the ordinary call, too old for the resume
    // that follows.
    time.advance(120s);
    runTask(controller->refreshVisible({pager}, false, false));
    EXPECT_EQ(gateway->count("fetchPage"), 1);  // an "all" list stays valid for 300 s
    EXPECT_EQ(gateway->count("loadCounts"), 1);
    runTask(controller->refreshVisible({pager}, false, true));
    EXPECT_EQ(gateway->count("fetchPage"), 2);  // on a resume, 60 s
    asked.sort();                               // the shown ids come from a set
    EXPECT_EQ(asked, (QStringList{"c001", "c002"}));
}

}  // namespace
}  // namespace nembra
