// A peer that floods the user agent with requests: every one is answered, the duplicate-request
// check still refuses a merged request, and no transaction is left once the timers have run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "ortane/transaction/server_transaction_lookup.h"
#include "tests/ortane/support/ua_fixture.h"

namespace ortane {
namespace {

using testing::PeerRequest;
using testing::UaFixture;

constexpr int kFlood = 20'000;

PeerRequest floodRequest(int i) {
    PeerRequest request;
    request.method = "OPTIONS";
    request.callId = "flood-" + std::to_string(i);
    request.branch = "z9hG4bKflood" + std::to_string(i);
    return request;
}

TEST(UaFlood, EveryRequestIsAnsweredAndNoTransactionStaysBehind) {
    UaFixture peer;
    peer.connect();
    for (int i = 0; i < kFlood; ++i) {
        peer.inject(floodRequest(i));
    }
    std::size_t answered = 0;
    for (const testing::SentMessage& message : peer.takeSent()) {
        answered += message.firstLine() == "SIP/2.0 200 OK" ? 1 : 0;
    }
    EXPECT_EQ(answered, static_cast<std::size_t>(kFlood));

    peer.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(
        serverTransactions(peer.ua().transactions(), ServerTransactionKind::nonInvite).empty());
}

TEST(UaFlood, AMergedRequestAmongManyIsStillRefused) {
    UaFixture peer;
    peer.connect();
    // INVITEs stay live until they are answered, so each one is checked against all of them.
    PeerRequest invite;
    invite.method = "INVITE";
    for (int i = 0; i < 100; ++i) {
        invite.callId = "invite-" + std::to_string(i);
        invite.branch = "z9hG4bKinvite" + std::to_string(i);
        peer.inject(invite);
    }
    peer.takeSent();
    invite.callId = "invite-42";
    invite.branch = "z9hG4bKanotherpath";
    peer.inject(invite);
    const std::vector<testing::SentMessage> answers = peer.takeSent();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].firstLine(), "SIP/2.0 482 Loop Detected");
}

}  // namespace
}  // namespace ortane
