#pragma once

#include <QString>
#include <optional>

namespace nembra {

// The notification wire format picks the action text by position, so keep the order.
enum class CallNotificationActionType { answer, decline };

// The user's answer to an incoming-call alert, from the native panel or the system notification.
class CallNotificationAction {
public:
    // The call id arrives from outside the library: it is trimmed, and an id that is empty
    // afterwards gives no action.
    static std::optional<CallNotificationAction> create(CallNotificationActionType type,
                                                        const QString& callId);

    CallNotificationActionType type() const { return type_; }
    // The id of the VoiceCall the action is for; never empty.
    const QString& callId() const { return callId_; }

    bool operator==(const CallNotificationAction&) const = default;

private:
    CallNotificationAction(CallNotificationActionType type, QString callId);

    CallNotificationActionType type_;
    QString callId_;
};

}  // namespace nembra
