#pragma once

#include <QDBusConnection>

namespace nembra::host {

class HostLog;

// Asks the desktop's notification server what it offers and writes the answer to `log` when
// it comes: "[Notifications] capabilities=actions,body" or "[Notifications] unavailable: ...".
// `log` must outlive the event loop.
void logNotificationSettings(const QDBusConnection& sessionBus, HostLog& log);

}  // namespace nembra::host
