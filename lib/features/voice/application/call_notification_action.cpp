/*
 * Builds actions through one checked factory: the constructor is private, so create() decides
 * alone which ids pass. An id of " 42 " is kept as "42".
 */
#include "lib/features/voice/application/call_notification_action.h"

#include <utility>

namespace nembra {

std::optional<CallNotificationAction> CallNotificationAction::create(
    CallNotificationActionType type, const QString& callId) {
    QString trimmed = callId.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return CallNotificationAction(type, std::move(trimmed));
}

CallNotificationAction::CallNotificationAction(CallNotificationActionType type, QString callId)
    : type_(type), callId_(std::move(callId)) {}

}  // namespace nembra
