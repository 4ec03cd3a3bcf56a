/*
 * Checks that the adapter passes on the state, change notices and retry of a real three-way
 * controller running over a fake conference backend. The tests change the backend, let drive run
 * the pending work until a condition holds, and then read the result through the adapter.
 */
#include "lib/features/calls/application/three_way_controller_adapter.h"

#include <gtest/gtest.h>

#include "../../three_way/application/three_way_controller_fixture.h"

namespace nembra {
namespace {

// The call controller's view of a real three-way controller over the fake conference backend.
class ThreeWayControllerAdapterTest : public testing::ThreeWayControllerTest {
protected:
    void SetUp() override {
        // The base builds the controller that the adapter refers to, so it goes first; TearDown
        // releases the adapter before the controller for the same reason.
        ThreeWayControllerTest::SetUp();
        adapter = std::make_unique<ThreeWayControllerAdapter>(*controller);
    }
    void TearDown() override {
        adapter.reset();
        ThreeWayControllerTest::TearDown();
    }

    std::unique_ptr<ThreeWayControllerAdapter> adapter;
};

TEST_F(ThreeWayControllerAdapterTest, AFailedSetUpShowsItsReasonAndIsRetriedThroughTheAdapter) {
    backend.provisioningReady = false;
    backend.provisioningState = "conflict";
    int notified = 0;
    // The subscription is kept in a variable for the whole test, since the listener writes to the
    // local counter.
    const auto subscription = adapter->addChangeListener([&] { ++notified; });
    controller->configure("acc-1", "dev-1", "user-1");
    ASSERT_TRUE(drive([&] { return adapter->readiness() == ThreeWayReadiness::failed; }));
    EXPECT_GT(notified, 0);
    EXPECT_EQ(adapter->readinessMessage(), controller->readinessMessage());
    EXPECT_TRUE(adapter->readinessMessage().has_value());
    EXPECT_EQ(adapter->participantCount(), 0) << "no operation yet";

    auto retry = testing::start(adapter->retryProvisioning());
    ASSERT_TRUE(drive([&] { return retry->done; }));
    EXPECT_EQ(backend.countOf("POST", "provisioning/retry"), 1);
    EXPECT_EQ(adapter->readiness(), ThreeWayReadiness::ready);
}

TEST_F(ThreeWayControllerAdapterTest, TheParticipantCountIsTheOperationsList) {
    // Accepts each refer and moves the backend along with it: the consultation leg leads to
    // consulting, and any other leg to merged.
    telephony.onRefer = [this](ConferenceLeg leg) {
        backend.setState(backend.lastOperationId(),
                         leg == ConferenceLeg::consultation ? "consulting" : "merged");
        return ThreeWayTransferResult::acceptedResult();
    };
    consulting();
    ASSERT_TRUE(driveTo(startMerge()));
    ASSERT_EQ(adapter->phase(), ThreeWayPhase::connected);
    // The count follows the backend's participant list and not the phase, so a connected
    // conference with an empty list reports 0.
    EXPECT_EQ(adapter->participantCount(), 0);
    backend.addParticipant("p-1", "host");
    backend.addParticipant("p-2", "transferred");
    backend.addParticipant("p-3", "invited", {{"callerIdName", "Carol"}});
    EXPECT_TRUE(drive([&] { return adapter->participantCount() == 3; }));
}

}  // namespace
}  // namespace nembra
