/*
 * Translates between an incoming call and its desktop notification in both directions.
 * notification() puts the call id into the payload and names the two buttons, and decode() reads
 * the same payload and button names back from the user's response. Nothing is stored in between,
 * so the payload is the only link to the call.
 */
#include "lib/features/voice/application/call_notification_wire_format.h"

namespace nembra {

QString CallNotificationWireFormat::callerName(const QString& name) {
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Unknown") : trimmed;
}

QString CallNotificationWireFormat::body(const QString& callerName, const QString& callerNumber) {
    // The class name is needed here because the parameter callerName hides the function of the
    // same name. A blank name and number give "Call from Unknown" on a single line.
    QString text =
        QStringLiteral("Call from ") + CallNotificationWireFormat::callerName(callerName);
    const QString number = callerNumber.trimmed();
    if (!number.isEmpty()) {
        text += u'\n' + number;
    }
    return text;
}

DesktopNotification CallNotificationWireFormat::notification(const QString& callId,
                                                             const QString& callerName,
                                                             const QString& callerNumber,
                                                             bool firstPost) {
    return DesktopNotification{
        .id = kNotificationId,
        .title = kTitle,
        .body = body(callerName, callerNumber),
        .payload = callId,
        .category = kCategory,
        // Answering brings the window forward, where the call then shows. The freedesktop
        // notification has no way to mark Decline as destructive.
        .actions = {{kAnswerAction, QStringLiteral("Answer"), true},
                    {kDeclineAction, QStringLiteral("Decline")}},
        .urgency = firstPost ? NotificationUrgency::critical : NotificationUrgency::normal,
        .silent = true,
    };
}

std::optional<CallNotificationAction> CallNotificationWireFormat::decode(
    const NotificationResponse& response) {
    if (!response.isActionButton()) {
        return std::nullopt;
    }
    // The button alone is not enough: create() also refuses a blank payload, so a known button can
    // still give no action.
    if (response.actionId == kAnswerAction) {
        return CallNotificationAction::create(CallNotificationActionType::answer, response.payload);
    }
    if (response.actionId == kDeclineAction) {
        return CallNotificationAction::create(CallNotificationActionType::decline,
                                              response.payload);
    }
    return std::nullopt;
}

}  // namespace nembra
