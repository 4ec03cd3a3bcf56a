/*
 * Drives the contact search through typing, caching, failure, retry and session changes, and
 * checks both what it shows and which texts reach the gateway. The page callback records each text
 * in `searched` and answers with `found` made-up contacts. Time comes from the fake clock, so a
 * test has to call settle() before it reads a result that needs the gateway; a fresh cached page
 * is the exception and answers inside search() itself.
 */
#include "lib/features/contacts/application/cloud_contact_search_controller.h"

#include "tests/lib/features/contacts/application/cloud_contacts_fixture.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::cloudContact;
using testing::CloudContactsFixture;
using testing::runTask;
using testing::userSession;

class CloudContactSearchControllerTest : public CloudContactsFixture {
protected:
    CloudContactSearchControllerTest() {
        gateway->page = [this](const CloudContactQuery& query,
                               const std::optional<CloudContactCursor>&) {
            searched << query.search;
            CloudContactPage page{.hasMore = moreOnServer};
            for (int i = 0; i < found; ++i) {
                // s0 alone is in the group "hidden". That hides it just where a test's metadata
                // marks the group as hidden; elsewhere it counts as a normal match.
                page.contacts << cloudContact(QStringLiteral("s%1").arg(i),
                                              i == 0 ? QStringList{"hidden"} : QStringList{});
            }
            return page;
        };
    }

    // 250 ms lets the typing delay run out, and processing events then lets the started load
    // finish.
    void settle() {
        time.advance(250ms);
        QCoreApplication::processEvents();
    }

    QStringList searched;
    int found = 3;
    bool moreOnServer = false;
    CloudContactSearchController search{*controller, time, log};
};

TEST_F(CloudContactSearchControllerTest, TypingMakesOneLoadForTheLastText) {
    // Steps of 100 ms are too short for the delay to run out between texts. The last new text
    // arrives at 400 ms and settle() ends at 750 ms, so one load is due by then.
    for (const QString& text : {"a", "an", "ann", "ann ", "ANN s"}) {
        search.search(text);
        time.advance(100ms);
    }
    search.search("Ann S ");  // the same after normalising: no new search
    settle();
    EXPECT_EQ(searched, QStringList{"ann s"});
    EXPECT_FALSE(search.loading());
    EXPECT_EQ(search.contacts().size(), 3);
    EXPECT_TRUE(search.complete());
}

TEST_F(CloudContactSearchControllerTest, ShortQueriesAndSignedOutSearchNothing) {
    search.search("a");
    settle();
    EXPECT_FALSE(search.loading());
    controller->setSession(std::nullopt);
    search.search("ann");
    settle();
    EXPECT_TRUE(searched.isEmpty());
    EXPECT_TRUE(search.contacts().isEmpty());
}

TEST_F(CloudContactSearchControllerTest, AFreshCachedPageAnswersAtOnce) {
    runTask(controller->loadMetadata());
    runTask(controller->fetchPage({.search = "ann"}, std::nullopt));
    time.advance(30s);
    search.search("ann");
    EXPECT_FALSE(search.loading());
    EXPECT_EQ(search.contacts().size(), 3);
    EXPECT_EQ(controller->diagnostics().pageHits, 1);
    search.search("");
    // 30 s and 31 s make the page 61 s old, which is no longer fresh.
    time.advance(31s);
    search.search("ann");
    EXPECT_TRUE(search.loading());
    EXPECT_EQ(search.contacts().size(), 3);  // the stale page meanwhile
    settle();
    EXPECT_EQ(searched.size(), 2);
}

TEST_F(CloudContactSearchControllerTest, ADirectoryThatIsNotReadyFailsAndRetryForces) {
    gateway->metadata = [] { return CloudDirectoryMetadata::notReady(); };
    search.search("ann");
    settle();
    EXPECT_EQ(search.error(), CloudContactSearchController::kFailed);
    EXPECT_FALSE(search.complete());
    gateway->metadata = [] { return CloudDirectoryMetadata{.ready = true}; };
    // The retry has to read the metadata again instead of reusing the not-ready answer. `searched`
    // ends with a single "ann" because the first attempt stopped before it asked for a page.
    search.retry();
    settle();
    EXPECT_EQ(search.error(), std::nullopt);
    EXPECT_EQ(searched, QStringList{"ann"});
}

TEST_F(CloudContactSearchControllerTest, OffersFourVisibleMatches) {
    gateway->metadata = [] {
        return CloudDirectoryMetadata{.ready = true,
                                      .groups = {{.id = "hidden"}},
                                      .preferences = {{"hidden", {.hidden = true}}}};
    };
    const struct {
        int found;
        bool hasMore;
    } cases[] = {{7, true}, {5, false}, {4, false}};
    for (const auto& c : cases) {
        found = c.found;
        // A different text per case keeps an earlier cached page from answering. With 7 found, s0
        // drops out and six remain: four are offered and hasMore is true, although the server
        // reported no further page. With 5 found, exactly four remain and the answer is complete.
        search.search(QStringLiteral("q%1").arg(c.found));
        settle();
        EXPECT_EQ(search.contacts().size(), std::min(c.found - 1, 4)) << c.found;
        EXPECT_EQ(search.contacts().first().id, "s1");  // s0 is in a hidden group
        EXPECT_EQ(search.hasMore(), c.hasMore) << c.found;
        EXPECT_EQ(search.complete(), !c.hasMore);
    }
}

TEST_F(CloudContactSearchControllerTest, FollowsSignInsAndRefreshes) {
    search.search("ann");
    settle();
    runTask(controller->refresh());
    settle();
    EXPECT_EQ(searched, (QStringList{"ann", "ann"}));
    controller->setSession(userSession("usr2"));
    settle();
    EXPECT_TRUE(search.contacts().isEmpty());
    EXPECT_FALSE(search.enabled());
}

}  // namespace
}  // namespace nembra
