/*
 * Checks both directions of the mapping between an incoming call and a desktop notification. Going
 * out, the call id travels as the payload and the caller's name and number form the body; coming
 * back, the action id selects answer or decline and the payload gives the call id again. A
 * response that does not yield both parts decodes to nothing.
 */
#include "lib/features/voice/application/call_notification_wire_format.h"

#include <gtest/gtest.h>

namespace nembra {
namespace {

using Format = CallNotificationWireFormat;

TEST(CallNotificationWireFormat, ReadsOnlyTheAnswerAndDeclineButtonsOfACall) {
    const struct {
        NotificationResponse response;
        std::optional<CallNotificationActionType> type;
        const char* callId;
    } cases[] = {
        {{1001, "nembra.incoming-call.answer", " call-1 "},
         CallNotificationActionType::answer,
         "call-1"},
        {{1001, "nembra.incoming-call.decline", "call-2"},
         CallNotificationActionType::decline,
         "call-2"},
        {{1001, "", "call-3"}, std::nullopt, ""},  // a click on the notification itself
        {{1001, "nembra.incoming-call.snooze", "call-4"}, std::nullopt, ""},
        {{1001, "nembra.incoming-call.answer", "  "}, std::nullopt, ""},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.response.actionId.toStdString());
        const auto action = Format::decode(item.response);
        // Must stop the test on a mismatch, because the checks below dereference both optionals.
        ASSERT_EQ(action.has_value(), item.type.has_value());
        if (action) {
            EXPECT_EQ(action->type(), *item.type);
            EXPECT_EQ(action->callId(), QLatin1String(item.callId));
        }
    }
}

TEST(CallNotificationWireFormat, AlertsFirstAndUpdatesQuietly) {
    // The last argument selects the alert: true gives critical urgency, false gives normal.
    const DesktopNotification first = Format::notification("call-1", " Ann ", " 201 ", true);
    EXPECT_EQ(first.id, 1001u);
    EXPECT_EQ(first.title, "Incoming Call");
    EXPECT_EQ(first.body, "Call from Ann\n201");
    EXPECT_EQ(first.payload, "call-1");
    EXPECT_EQ(first.category, "nembra.incoming-call");
    EXPECT_EQ(first.urgency, NotificationUrgency::critical);
    EXPECT_TRUE(first.silent);
    // An empty name becomes "Unknown", and an empty number drops the second line together with its
    // line break.
    const DesktopNotification update = Format::notification("call-1", "", "", false);
    EXPECT_EQ(update.body, "Call from Unknown");
    EXPECT_EQ(update.urgency, NotificationUrgency::normal);
    EXPECT_EQ(update.actions, first.actions);
}

}  // namespace
}  // namespace nembra
