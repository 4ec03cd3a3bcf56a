#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

#include "lib/core/observe/listener_list.h"
#include "lib/features/voice/application/call_notification_action.h"

namespace nembra {

// Alerts the user to an incoming call and hands back the user's answer or decline.
class CallNotificationService {
public:
    virtual ~CallNotificationService() = default;

    [[nodiscard]] virtual QCoro::Task<> initialize() = 0;
    [[nodiscard]] virtual QCoro::Task<> showIncomingCall(QString callId, QString callerName,
                                                         QString callerNumber) = 0;
    // A later name or number for the call that is shown.
    [[nodiscard]] virtual QCoro::Task<> updateIncomingCall(QString callId, QString callerName,
                                                           QString callerNumber) = 0;
    [[nodiscard]] virtual QCoro::Task<> dismissIncomingCall() = 0;
    // The user's choices, delivered at once as they arrive.
    [[nodiscard]] virtual ListenerSubscription addActionListener(
        std::function<void(const CallNotificationAction&)> listener) = 0;
    [[nodiscard]] virtual QCoro::Task<> dispose() = 0;
};

}  // namespace nembra
