/*
 * Checks that VoiceCall::copyWith changes just the fields it is given, carries the rest over and
 * leaves the source call as it was. One test copies a fully filled call twice in a row, and the
 * other starts from a sparse call and fills in what becomes known on answer.
 */
#include "lib/features/voice/domain/voice_call.h"

#include <gtest/gtest.h>

#include <utility>

namespace nembra {
namespace {

// Has only an id, as the tests compare streams by pointer.
class FakeStream final : public MediaStream {
public:
    explicit FakeStream(QString id) : id_(std::move(id)) {}
    QString id() const override { return id_; }

private:
    QString id_;
};

TEST(VoiceCallTest, CopyWithKeepsStreamsStartTimeAndIdentity) {
    const auto local = std::make_shared<FakeStream>(u"local"_qs);
    const auto remote = std::make_shared<FakeStream>(u"remote"_qs);
    const QDateTime answeredAt(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);
    const VoiceCall active({.id = u"c1"_qs,
                            .direction = VoiceCallDirection::incoming,
                            .phase = VoiceCallPhase::active,
                            .number = u"1001"_qs,
                            .name = u"Ada"_qs,
                            .initials = u"A"_qs,
                            .hasRemoteVideo = true,
                            .startedAt = answeredAt,
                            .localStream = local,
                            .remoteStream = remote});

    const VoiceCall muted = active.copyWith({.isMuted = true});
    EXPECT_TRUE(muted.isMuted());
    // Comparing shared pointers shows that the copy refers to the same stream object, not merely
    // to one with an equal id.
    EXPECT_EQ(muted.localStream(), local);
    EXPECT_EQ(muted.remoteStream(), remote);
    EXPECT_EQ(muted.startedAt(), answeredAt);
    EXPECT_EQ(muted.id(), u"c1");
    EXPECT_EQ(muted.direction(), VoiceCallDirection::incoming);
    EXPECT_EQ(muted.name(), u"Ada");
    EXPECT_EQ(muted.initials(), u"A");
    EXPECT_TRUE(muted.hasRemoteVideo());
    EXPECT_EQ(muted.phase(), VoiceCallPhase::active);

    // Copied from muted rather than active, so the mute must survive a second copy that does not
    // mention it.
    const VoiceCall held = muted.copyWith({.phase = VoiceCallPhase::held, .isHeld = true});
    EXPECT_EQ(held.phase(), VoiceCallPhase::held);
    EXPECT_TRUE(held.isHeld());
    EXPECT_TRUE(held.isMuted());
    // These three were never set, so they show the defaults. hasRemoteVideo being true does not
    // make isVideo true.
    EXPECT_FALSE(held.isVideo());
    EXPECT_TRUE(held.isCameraEnabled());
    EXPECT_EQ(held.presentationStream(), nullptr);
}

TEST(VoiceCallTest, CopyWithSetsStreamsAndStartTimeOnceKnown) {
    // No streams or start time yet, as before an answer.
    const VoiceCall dialing({.id = u"c1"_qs, .number = u"1001"_qs});
    const auto remote = std::make_shared<FakeStream>(u"remote"_qs);
    const QDateTime answeredAt(QDate(2026, 3, 2), QTime(9, 31), Qt::UTC);

    const VoiceCall answered = dialing.copyWith(
        {.phase = VoiceCallPhase::active, .startedAt = answeredAt, .remoteStream = remote});
    EXPECT_EQ(answered.startedAt(), answeredAt);
    EXPECT_EQ(answered.remoteStream(), remote);
    EXPECT_EQ(answered.localStream(), nullptr);
    // The source still has no start time after the copy was given one.
    EXPECT_FALSE(dialing.startedAt().has_value());
}

}  // namespace
}  // namespace nembra
