/*
 * Checks that an action is only created for a call id with visible characters, and that the id is
 * stored trimmed, so "  c1\n" becomes "c1".
 */
#include "lib/features/voice/application/call_notification_action.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

TEST(CallNotificationActionTest, TrimsTheCallIdAndRefusesABlankOne) {
    const auto action =
        CallNotificationAction::create(CallNotificationActionType::decline, u"  c1\n"_qs);
    ASSERT_TRUE(action.has_value());
    EXPECT_EQ(action->type(), CallNotificationActionType::decline);
    EXPECT_EQ(action->callId(), u"c1");

    // Null, empty and whitespace-only ids all give no action.
    for (const QString& blank : {QString(), u""_qs, u" \t "_qs}) {
        EXPECT_FALSE(
            CallNotificationAction::create(CallNotificationActionType::answer, blank).has_value());
    }
}

}  // namespace
}  // namespace nembra
