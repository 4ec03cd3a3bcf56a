#include "lib/features/contacts/application/cloud_contact_pager.h"

#include "tests/lib/features/contacts/application/cloud_contacts_fixture.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::cloudContact;
using testing::CloudContactsFixture;
using testing::directoryPage;
using testing::runTask;

class CloudContactPagerTest : public CloudContactsFixture {};

QStringList idsOf(const CloudContactPager& pager) {
    QStringList ids;
    for (const CloudContact& contact : pager.contacts()) {
        ids << contact.id;
    }
    return ids;
}

TEST_F(CloudContactPagerTest, StartsFromACachedPageAndRevalidatesWhenOld) {
    runTask(controller->fetchPage({}, std::nullopt));
    time.advance(90s);
    const auto pager = controller->acquirePager({});
    EXPECT_TRUE(pager->loaded());
    EXPECT_EQ(pager->contactCount(), 50);
    runTask(pager->ensureFresh(false, 300));
    EXPECT_EQ(gateway->count("fetchPage"), 1);
    runTask(pager->ensureFresh());
    EXPECT_EQ(gateway->count("fetchPage"), 2);
    runTask(pager->ensureFresh());
    EXPECT_EQ(gateway->count("fetchPage"), 2);
}

TEST_F(CloudContactPagerTest, ForcedRevalidationDuringALoadRunsOnceAfterIt) {
    const auto pager = controller->acquirePager({});
    gateway->gate.hold = true;
    auto load = pager->loadMore();
    auto forced = pager->ensureFresh(true);
    auto again = pager->ensureFresh(true);
    EXPECT_TRUE(pager->loading());
    gateway->gate.release();
    runTask(std::move(load));
    runTask(std::move(forced));
    runTask(std::move(again));
    gateway->gate.release();  // the one refresh that followed
    gateway->gate.hold = false;
    EXPECT_EQ(gateway->count("fetchPage"), 2);
    EXPECT_FALSE(pager->loading());
    EXPECT_EQ(pager->loadedPages(), 1);
}

TEST_F(CloudContactPagerTest, PagesThatDoNotAdvanceAreRefused) {
    const std::optional<CloudContactCursor> same = CloudContactCursor{.name = "n", .id = "c000"};
    const struct {
        std::optional<CloudContactCursor> first;
        std::optional<CloudContactCursor> second;
    } cases[] = {{same, std::nullopt}, {same, same}};
    for (const auto& c : cases) {
        const auto pager = controller->acquirePager({.search = c.second ? "same" : "none"});
        int call = 0;
        gateway->page = [&](const CloudContactQuery&, const std::optional<CloudContactCursor>&) {
            ++call;
            return CloudContactPage{.contacts = {cloudContact(QStringLiteral("c%1").arg(call))},
                                    .hasMore = true,
                                    .cursor = call == 1 ? c.first : c.second};
        };
        runTask(pager->loadMore());
        runTask(pager->loadMore());
        EXPECT_EQ(pager->error(), CloudContactPager::kNextPageFailed);
        EXPECT_EQ(idsOf(*pager), QStringList{"c1"});
    }
}

TEST_F(CloudContactPagerTest, GrowsPageByPageEachContactOnceAndRefreshesAsManyPages) {
    gateway->page = [](const CloudContactQuery&, const std::optional<CloudContactCursor>& cursor) {
        CloudContactPage page = directoryPage(120, 50, cursor);
        if (cursor) {
            page.contacts.prepend(cloudContact("c000"));  // seen on the first page already
        }
        return page;
    };
    const auto pager = controller->acquirePager({});
    int notified = 0;
    pager->addListener([&] { ++notified; });
    for (int i = 0; i < 3; ++i) {
        runTask(pager->loadMore());
    }
    EXPECT_EQ(pager->contactCount(), 120);
    EXPECT_EQ(idsOf(*pager).count("c000"), 1);
    EXPECT_FALSE(pager->hasMore());
    notified = 0;
    runTask(pager->loadMore());
    EXPECT_EQ(notified, 0);

    gateway->calls.clear();
    runTask(pager->refresh());
    EXPECT_EQ(gateway->count("fetchPage"), 3);
    EXPECT_EQ(pager->loadedPages(), 3);
    gateway->page = [](const CloudContactQuery&, const std::optional<CloudContactCursor>& cursor) {
        return directoryPage(60, 50, cursor);
    };
    gateway->calls.clear();
    runTask(pager->refresh());
    EXPECT_EQ(gateway->count("fetchPage"), 2);
    EXPECT_EQ(pager->loadedPages(), 2);
    EXPECT_EQ(pager->contactCount(), 60);
}

TEST_F(CloudContactPagerTest, RetryRepeatsWhatFailed) {
    const auto pager = controller->acquirePager({});
    runTask(pager->loadMore());
    gateway->page = [](const CloudContactQuery&,
                       const std::optional<CloudContactCursor>&) -> CloudContactPage {
        throw std::runtime_error("down");
    };
    runTask(pager->refresh());
    EXPECT_EQ(pager->error(), CloudContactsController::kLoadFailed);
    EXPECT_EQ(pager->contactCount(), 50);
    gateway->page = [](const CloudContactQuery&, const std::optional<CloudContactCursor>& cursor) {
        return directoryPage(120, 50, cursor);
    };
    runTask(pager->retry());  // a refresh: the list stays one page long
    EXPECT_EQ(pager->contactCount(), 50);
    EXPECT_EQ(pager->error(), std::nullopt);
    runTask(pager->retry());  // a load of the next page
    EXPECT_EQ(pager->contactCount(), 100);
}

TEST_F(CloudContactPagerTest, IdlePagersAreTrimmed) {
    const auto held = controller->acquirePager({.search = "held"});
    std::vector<std::shared_ptr<CloudContactPager>> idle;
    for (int i = 0; i < 9; ++i) {
        idle.push_back(controller->acquirePager({.search = QStringLiteral("idle%1").arg(i)}));
        controller->releasePager(idle.back());
    }
    EXPECT_TRUE(idle.front()->isDisposed());
    EXPECT_FALSE(idle.at(1)->isDisposed());
    EXPECT_FALSE(held->isDisposed());
    EXPECT_EQ(controller->registeredPagers(), 9);

    const auto replaced = idle.front();
    const auto current = controller->acquirePager(replaced->query());
    controller->releasePager(replaced);  // no longer the registered one
    EXPECT_FALSE(current->isDisposed());
    EXPECT_EQ(current, controller->acquirePager(replaced->query()));
    EXPECT_EQ(controller->diagnostics().windowHits, 1);

    // Idle pagers holding more than 1,500 contacts together give way, oldest first.
    gateway->page = [](const CloudContactQuery&, const std::optional<CloudContactCursor>& cursor) {
        return directoryPage(2000, 800, cursor);
    };
    const auto big = controller->acquirePager({.search = "big"});
    runTask(big->loadMore());
    runTask(big->loadMore());
    controller->releasePager(big);
    EXPECT_TRUE(big->isDisposed());
}

}  // namespace
}  // namespace nembra
