/*
 * Exercises the controller's readiness from configure to dispose: preparing, ready, failed and
 * unavailable, with the message and retry flag that go with them. Tests set switches on the
 * fixture's backend or put a record into the store, call the controller, then use drive or settle
 * to let the asynchronous work run before checking state. Request counts show how much work a step
 * caused, and they add up within a test, so later checks compare against an earlier count. Records
 * left in the store under kOwner have to be dealt with before the controller reports ready.
 */
#include <gtest/gtest.h>

#include "three_way_controller_fixture.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::kOwner;
using ThreeWayReadinessTest = testing::ThreeWayControllerTest;

// Preparation is tied to the configured identity. Repeating the same three values sends no further
// request, while changing only the device starts the whole preparation again.
TEST_F(ThreeWayReadinessTest, ConfiguringTheSameOwnerTwicePreparesOnce) {
    int notifications = 0;
    controller->addListener([&] { ++notifications; });
    configureReady();
    EXPECT_EQ(controller->readinessMessage(), std::nullopt);
    EXPECT_GT(notifications, 0);
    // Same values as the fixture's owner, so the counts below must still be 1 after settle has
    // given any stray work a chance to run.
    controller->configure("acc-1", "dev-1", "user-1");
    settle();
    EXPECT_EQ(backend.countOf("GET", "capabilities"), 1);
    EXPECT_EQ(backend.countOf("POST", "provisioning/ensure"), 1);

    controller->configure("acc-1", "dev-2", "user-1");
    // Checked before anything is driven: configure itself must leave ready at once, so the old
    // device's readiness is not shown for the new one.
    EXPECT_EQ(controller->readiness(), ThreeWayReadiness::preparing);
    EXPECT_EQ(controller->readinessMessage(),
              std::optional<QString>("Preparing three-way calling…"));
    ASSERT_TRUE(drive([&] { return controller->readiness() == ThreeWayReadiness::ready; }));
    EXPECT_EQ(backend.countOf("GET", "capabilities"), 2);
}

// A missing capability is a final answer, not a failure: the state is unavailable rather than
// failed, and no retry is pending that could change it.
TEST_F(ThreeWayReadinessTest, AServiceWithoutDirectConsultationIsUnavailableForGood) {
    backend.directConsult = false;
    controller->configure("acc-1", "dev-1", "user-1");
    ASSERT_TRUE(drive([&] { return controller->readiness() == ThreeWayReadiness::unavailable; }));
    EXPECT_EQ(controller->readinessMessage(),
              std::optional<QString>("Three-way calling is not enabled for this service."));
    EXPECT_FALSE(controller->hasProvisioningRetry());
}

// A conflict ends in failed with a retry on offer. The explicit retry uses its own endpoint, and
// readiness must already be ready when its task completes.
TEST_F(ThreeWayReadinessTest, AConflictingProvisioningFailsUntilARetryRepairsIt) {
    backend.provisioningReady = false;
    backend.provisioningState = "conflict";
    controller->configure("acc-1", "dev-1", "user-1");
    ASSERT_TRUE(drive([&] { return controller->readiness() == ThreeWayReadiness::failed; }));
    const std::optional<QString> stillPreparing =
        "Three-way calling is still being prepared. Please try again shortly.";
    EXPECT_EQ(controller->readinessMessage(), stillPreparing);
    EXPECT_TRUE(controller->hasProvisioningRetry());

    auto retry = testing::start(controller->retryProvisioning());
    ASSERT_TRUE(drive([&] { return retry->done; }));
    EXPECT_EQ(backend.countOf("POST", "provisioning/retry"), 1);
    EXPECT_EQ(controller->readiness(), ThreeWayReadiness::ready);
}

// A service that keeps answering "provisioning" is polled until a minute has gone by, then
// readiness fails. The pending retry later runs by itself, as the test makes no further call on
// the controller.
TEST_F(ThreeWayReadinessTest, ProvisioningThatNeverBecomesReadyFailsAfterAMinuteAndRetriesOnce) {
    backend.provisioningReady = false;
    backend.provisioningState = "provisioning";
    // Taken before configure, so the difference below covers the whole preparation and 60s is a
    // lower bound.
    const auto startedAt = time.monotonic();
    controller->configure("acc-1", "dev-1", "user-1");
    ASSERT_TRUE(drive([&] { return controller->readiness() == ThreeWayReadiness::failed; }, 1s));
    EXPECT_GE(time.monotonic() - startedAt, 60s);
    EXPECT_GE(backend.countOf("GET", "/provisioning"), 2);
    EXPECT_EQ(controller->readinessMessage(),
              std::optional<QString>(
                  "Three-way calling is still being prepared. Please try again shortly."));
    EXPECT_TRUE(controller->hasProvisioningRetry());
    // Snapshot after the failure: the recovery below must add exactly one ensure request, however
    // many came before it.
    const int ensures = backend.countOf("POST", "provisioning/ensure");

    backend.provisioningReady = true;
    ASSERT_TRUE(drive([&] { return controller->readiness() == ThreeWayReadiness::ready; }, 1s));
    EXPECT_EQ(backend.countOf("POST", "provisioning/ensure"), ensures + 1);
    EXPECT_FALSE(controller->hasProvisioningRetry());
}

// Covers both shapes of a stored record. With an operation id the backend does not know, the
// record is simply dropped. With only a request id, the operation has to be found first and then
// ended.
TEST_F(ThreeWayReadinessTest, ALeftOverOperationIsClosedBeforeReadiness) {
    // Gone already.
    store.records.insert(kOwner, {"desktop:1:1", "op-gone"});
    configureReady();
    EXPECT_FALSE(store.records.contains(kOwner));

    // Created but never answered: the same request id finds it, and it is ended.
    auto stopping = controller->stopSession();
    settle();
    store.records.insert(kOwner, {"desktop:2:2", std::nullopt});
    configureReady();
    // Exactly one operation exists, carrying the stored request id, so the lookup did not leave a
    // second one open beside it.
    ASSERT_EQ(backend.operations.size(), 1);
    const auto& operation = backend.operations.first();
    EXPECT_EQ(operation.requestId, "desktop:2:2");
    EXPECT_EQ(operation.state, "complete");
    EXPECT_EQ(backend.countOf("POST", "/end"), 1);
    EXPECT_FALSE(store.records.contains(kOwner));
}

// While the old operation stays open, the record must survive, since it is the only link back to
// that operation. Once the backend closes it, one automatic retry clears the record and reaches
// ready.
TEST_F(ThreeWayReadinessTest, AnOperationThatWillNotCloseLeavesExactlyOneRetry) {
    backend.closesOnRequest = false;
    store.records.insert(kOwner, {"desktop:4:4", std::nullopt});
    controller->configure("acc-1", "dev-1", "user-1");
    ASSERT_TRUE(drive([&] { return controller->readiness() == ThreeWayReadiness::failed; }));
    // The clean-up's own text, then the preparation's sentence for it.
    EXPECT_EQ(controller->readinessMessage(),
              std::optional<QString>(
                  "A previous conference is still closing. Please try again shortly."));
    EXPECT_TRUE(controller->hasProvisioningRetry());
    EXPECT_TRUE(store.records.contains(kOwner));

    const int preparations = backend.countOf("GET", "capabilities");
    backend.closesOnRequest = true;
    ASSERT_TRUE(drive([&] { return controller->readiness() == ThreeWayReadiness::ready; }, 1s));
    // One more capabilities request means one more full preparation; a second scheduled retry
    // would push the count higher.
    EXPECT_EQ(backend.countOf("GET", "capabilities"), preparations + 1);
    EXPECT_FALSE(store.records.contains(kOwner));
}

// The operation belongs to dev-other while this controller is dev-1, so it is not cleared away
// from here: the record stays and a retry remains pending.
TEST_F(ThreeWayReadinessTest, AnOperationOpenOnAnotherDeviceKeepsReadinessFailed) {
    backend.ownerDevice = "dev-other";
    store.records.insert(kOwner, {"desktop:3:3", std::nullopt});
    controller->configure("acc-1", "dev-1", "user-1");
    ASSERT_TRUE(drive([&] { return controller->readiness() == ThreeWayReadiness::failed; }));
    EXPECT_EQ(controller->readinessMessage(),
              std::optional<QString>("Your conference is already active on another device."));
    EXPECT_TRUE(store.records.contains(kOwner));
    EXPECT_TRUE(controller->hasProvisioningRetry());
}

// Stopping in the middle of a flow resets both phase and readiness, and also ends the conference
// on the telephony side. No message remains, because unavailable after a stop is not an error.
TEST_F(ThreeWayReadinessTest, StopSessionEndsTheFlowAndLeavesReadinessUnavailable) {
    configureReady();
    testing::run(controller->begin());
    ASSERT_EQ(controller->phase(), ThreeWayPhase::selecting);
    auto stopping = testing::start(controller->stopSession());
    ASSERT_TRUE(drive([&] { return stopping->done; }));
    EXPECT_EQ(controller->phase(), ThreeWayPhase::idle);
    EXPECT_EQ(controller->readiness(), ThreeWayReadiness::unavailable);
    EXPECT_EQ(controller->readinessMessage(), std::nullopt);
    EXPECT_TRUE(telephony.calls.contains("endConference"));
}

TEST_F(ThreeWayReadinessTest, NothingIsNotifiedAfterDispose) {
    int notifications = 0;
    controller->addListener([&] { ++notifications; });
    controller->configure("acc-1", "dev-1", "user-1");
    // Counted after configure, which may notify by itself, and with preparation still under way,
    // so dispose has running work to silence.
    const int before = notifications;
    controller->dispose();
    settle();
    // A minute is as long as preparation may wait, so timers left behind by dispose would get
    // their chance to fire and notify here.
    time.advance(1min);
    settle();
    EXPECT_EQ(notifications, before);
    EXPECT_EQ(telephony.listenerCount(), 0);
}

}  // namespace
}  // namespace nembra
