/*
 * Checks that copyWith() on a call session replaces the fields it is given, carries the others
 * over, and leaves the source object usable for further copies.
 */
#include "lib/features/softphone/domain/call_session.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

TEST(CallSessionTest, CopyWithReplacesTheGivenFieldsAndKeepsTheCallsIdentity) {
    const CallSession ringing({.name = u"+15550100"_qs,
                               .number = u"+15550100"_qs,
                               .initials = u"+"_qs,
                               .direction = CallDirection::incoming,
                               .phase = CallPhase::incoming});

    // Number, direction and phase are left out here, so they must come from the ringing call.
    const CallSession identified = ringing.copyWith({.name = u"Ada Lovelace"_qs,
                                                     .initials = u"AL"_qs,
                                                     .contactContext = u"Acme · CTO"_qs,
                                                     .contactSource = u"Contacts"_qs});
    EXPECT_EQ(identified.name(), u"Ada Lovelace");
    EXPECT_EQ(identified.initials(), u"AL");
    EXPECT_EQ(identified.contactContext(), u"Acme · CTO");
    EXPECT_EQ(identified.contactSource(), u"Contacts");
    // Given in neither step, so it keeps its empty default.
    EXPECT_EQ(identified.contactEmail(), u"");
    EXPECT_EQ(identified.number(), u"+15550100");
    EXPECT_EQ(identified.direction(), CallDirection::incoming);
    EXPECT_EQ(identified.phase(), CallPhase::incoming);

    // Copies from a copy, so the name set in the step before has to survive a second round.
    const CallSession held = identified.copyWith({.phase = CallPhase::active, .isHeld = true});
    EXPECT_EQ(held.phase(), CallPhase::active);
    EXPECT_TRUE(held.isHeld());
    EXPECT_FALSE(held.isMuted());
    EXPECT_EQ(held.name(), u"Ada Lovelace");
    // With nothing given the result equals its source, which would expose a field that copyWith()
    // forgets to carry over, if equality compares it.
    EXPECT_EQ(held.copyWith({}), held);
    // The speaker flag is on without being set, unlike the muted and video flags.
    EXPECT_TRUE(held.isSpeaker());
    EXPECT_FALSE(held.isVideo());
}

}  // namespace
}  // namespace nembra
