/*
 * Tests the fake media engine that stands in for a real one in other tests. Results arrive through
 * callbacks that run when the event loop is pumped, so each test starts an operation, calls
 * runPending() and then looks at what was recorded.
 */
#include "support/fake_media_engine.h"

#include <gtest/gtest.h>

#include "support/fake_event_loop.h"

namespace ortane::testing {
namespace {

class FakeMediaEngineTest : public ::testing::Test {
protected:
    std::unique_ptr<PeerConnection> connect() {
        // The callback writes into this local by reference, which works because runPending()
        // delivers the result before the function returns.
        std::unique_ptr<PeerConnection> made;
        engine.createPeerConnection({}, [&](auto result) { made = std::move(result.value()); });
        loop.runPending();
        return made;
    }

    // The engine is constructed with the loop, so the loop is declared first and destroyed last.
    FakeEventLoop loop;
    FakeMediaEngine engine{loop};
};

TEST_F(FakeMediaEngineTest, GathersAfterTheLocalDescriptionAndReportsOnTheLoop) {
    auto connection = connect();
    ASSERT_EQ(engine.lastConnection(), connection.get());
    std::vector<std::string> seen;
    // Both handlers are set before the local description, which starts the gathering. They write
    // to one list, so the order between them is checked too: the empty candidate that marks the
    // end follows "complete".
    connection->setIceGatheringStateHandler(
        [&](auto state) { seen.push_back(std::string(toString(state))); });
    connection->setIceCandidateHandler(
        [&](const auto& candidate) { seen.push_back(candidate ? "candidate" : "end"); });

    std::optional<SessionDescription> offer;
    connection->createOffer({}, [&](auto result) { offer = result.value(); });
    EXPECT_FALSE(offer) << "never inside the call";
    loop.runPending();
    ASSERT_TRUE(offer);
    connection->setLocalDescription(*offer, [](auto) {});
    loop.runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"gathering", "candidate", "complete", "end"}));
    EXPECT_EQ(connection->signalingState(), SignalingState::haveLocalOffer);
    EXPECT_NE(connection->localDescription()->sdp.find("a=candidate:"), std::string::npos);

    // The engine must not go on listing a connection its owner has destroyed.
    connection.reset();
    EXPECT_TRUE(engine.connections().empty());
}

TEST_F(FakeMediaEngineTest, FailsWhatTheTestScripts) {
    auto connection = connect();
    auto* fake = engine.lastConnection();
    // A scripted failure is used up by one call: the first createOffer fails and the second
    // succeeds. createAnswer needs no script to fail, since no remote offer was set.
    fake->failNext(FakeMediaOperation::createOffer, "no offer today");
    std::vector<std::string> outcomes;
    for (int i = 0; i < 2; ++i) {
        connection->createOffer({}, [&](auto result) {
            outcomes.push_back(result.ok() ? "offer" : result.error().message);
        });
    }
    connection->createAnswer({}, [&](auto result) {
        outcomes.push_back(result.ok() ? "answer" : result.error().message);
    });
    loop.runPending();
    EXPECT_EQ(outcomes,
              (std::vector<std::string>{"no offer today", "offer", "No remote offer to answer"}));

    bool closedReported = false;
    connection->close([](auto) {});
    // A request made after close() still gets its callback, with an error, so a waiting caller is
    // not left hanging.
    connection->getStats([&](auto result) { closedReported = !result.ok(); });
    loop.runPending();
    EXPECT_TRUE(closedReported);
    EXPECT_EQ(connection->iceConnectionState(), IceConnectionState::closed);
}

}  // namespace
}  // namespace ortane::testing
