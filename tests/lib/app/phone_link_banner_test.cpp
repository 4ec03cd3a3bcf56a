/*
 * Feeds links and session changes to an external dial coordinator and reads what the banner's
 * model then shows. The coordinator defers work through DeferredTasks, so the tests call settle()
 * after a change before they look at the model. One test follows a link from arrival through
 * sign-in to its dismissal, and the other destroys the banner before a link arrives.
 */
#include "lib/app/phone_link_banner.h"

#include <gtest/gtest.h>

#include "lib/core/diagnostics/app_diagnostics.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/core/diagnostics/log_redactor.h"
#include "lib/features/phone_links/application/external_dial_coordinator.h"
#include "support/deferred_tasks.h"
#include "support/fake_time.h"

namespace nembra {
namespace {

using testing::FakeTime;

// The banner under every page follows the process's coordinator: a link that arrives before
// sign-in shows at once, changes as the session does, and "Cancel" drops it.
class PhoneLinkBannerTest : public ::testing::Test {
protected:
    void settle() { deferred.settle(); }

    FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    AppDiagnostics journal{time, time, log, QString(), 1};
    testing::DeferredTasks deferred;
    // Built from the clock, the journal and the deferral function, so it must stay declared after
    // them.
    ExternalDialCoordinator coordinator{time, time, journal, deferred.defer()};
};

TEST_F(PhoneLinkBannerTest, ShowsAWaitingLinkThroughTheSessionAndCancelsIt) {
    PhoneLinkBanner banner(coordinator);
    PhoneLinkBannerModel& model = *banner.model();
    EXPECT_FALSE(model.shown());

    coordinator.receive(QStringLiteral("1"), QStringLiteral("tel:+15551234567"), time.now());
    settle();
    EXPECT_TRUE(model.shown());
    EXPECT_EQ(model.text(), QStringLiteral("+15551234567 — Sign in to call."));
    EXPECT_EQ(model.dismissLabel(), QStringLiteral("Cancel"));

    coordinator.updateSession({.account = QStringLiteral("acc/user"), .signedIn = true});
    settle();
    EXPECT_EQ(model.text(), QStringLiteral("+15551234567 — Waiting for the phone to connect…"));

    model.dismiss();
    settle();
    EXPECT_FALSE(model.shown());
    // Hiding the banner is not enough: the dismissal must also clear the link that the coordinator
    // holds, or it would still be waiting to be dialled.
    EXPECT_FALSE(coordinator.pending());
}

TEST_F(PhoneLinkBannerTest, StopsFollowingTheCoordinatorWhenGone) {
    auto banner = std::make_unique<PhoneLinkBanner>(coordinator);
    banner.reset();
    // The link must stay pending although no banner shows it, since the coordinator holds it and
    // the banner only displays it.
    coordinator.receive(QStringLiteral("1"), QStringLiteral("tel:100"), time.now());
    settle();  // would reach the destroyed model
    EXPECT_TRUE(coordinator.pending());
}

}  // namespace
}  // namespace nembra
