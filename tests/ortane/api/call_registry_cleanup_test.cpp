// The dialogs a call makes only to end a 2xx it cannot use leave the user agent's registry.
#include <gtest/gtest.h>

#include "tests/ortane/support/rtc_session_fixture.h"

namespace ortane::testing {
namespace {

using CallRegistryCleanupTest = RtcSessionTest;

TEST_F(CallRegistryCleanupTest, TheDialogOfAForked2xxIsForgottenOnceItIsEnded) {
    SentMessage invite = establishOutgoing();
    ASSERT_EQ(peer.ua().dialogCount(), 1u);
    // The same INVITE gets a second 200 under another tag, "other-fork" instead of "peer-tag", so
    // it belongs to a dialog of its own. That dialog has to be acknowledged before it can be
    // ended.
    peer.inject(UaFixture::responseText(invite, 200,
                                        {kPeerContact, "Content-Type: application/sdp"},
                                        fakeSdp(SdpType::answer), "other-fork"));
    EXPECT_EQ(peer.nextSent().method(), "ACK");
    SentMessage bye = peer.nextSent();
    ASSERT_EQ(bye.method(), "BYE");
    // The count is back to 1 before the BYE is answered, and the late answer below must not change
    // it.
    EXPECT_EQ(peer.ua().dialogCount(), 1u);
    peer.inject(UaFixture::responseText(bye, 200, {}, {}, "other-fork"));
    EXPECT_EQ(peer.ua().dialogCount(), 1u);
    EXPECT_EQ(session()->dialog()->id().remote_tag, "peer-tag");
}

TEST_F(CallRegistryCleanupTest, TheDialogOfA2xxThatCrossedTheCancelIsForgottenOnceItIsEnded) {
    SentMessage invite = placeCall();
    peer.reply(invite, 180, {kPeerContact});
    ASSERT_EQ(peer.ua().dialogCount(), 1u);  // the early dialog
    // No final answer has arrived yet, so hanging up sends CANCEL. The 2xx accepted below crosses
    // it and still needs an ACK, then a BYE.
    call()->hangup();
    EXPECT_EQ(peer.nextSent().method(), "CANCEL");
    acceptCall(invite);
    EXPECT_EQ(peer.nextSent().method(), "ACK");
    EXPECT_EQ(peer.nextSent().method(), "BYE");
    peer.loop.runPending();
    EXPECT_EQ(peer.ua().dialogCount(), 0u);
    EXPECT_EQ(peer.ua().sessionCount(), 0u);
}

}  // namespace
}  // namespace ortane::testing
