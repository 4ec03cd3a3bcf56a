#pragma once

#include <QCoro/QCoroTask>
#include <functional>

#include "lib/core/notifications/desktop_notification.h"

namespace nembra {

// The desktop's notification service. Event loop only; responses arrive there.
class DesktopNotifications {
public:
    using ResponseHandler = std::function<void(const NotificationResponse&)>;

    virtual ~DesktopNotifications() = default;

    // Prepares the service and names where responses go. Fails when the service cannot be
    // reached at all.
    [[nodiscard]] virtual QCoro::Task<> initialize(ResponseHandler onResponse) = 0;
    // Asks the desktop what it can show; there is nothing to grant on this desktop, so it only
    // learns (and logs) the server's capabilities.
    [[nodiscard]] virtual QCoro::Task<> requestPermission() = 0;
    [[nodiscard]] virtual QCoro::Task<> post(DesktopNotification notification) = 0;
    // Removes the notification posted under `id`; an unknown id is no error.
    [[nodiscard]] virtual QCoro::Task<> remove(quint32 id) = 0;
};

}  // namespace nembra
