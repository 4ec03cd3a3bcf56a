/*
 * Sends one GetCapabilities call on the session bus and logs the server's answer or the error's
 * name. The call does not block: the function returns at once, and a watcher writes the line later
 * from the event loop and then deletes itself. Without a bus the line is written straight away.
 */
#include "host/notification_settings_probe.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

#include "host/host_log.h"

namespace nembra::host {

void logNotificationSettings(const QDBusConnection& sessionBus, HostLog& log) {
    if (!sessionBus.isConnected()) {
        log.write(QStringLiteral("[Notifications] unavailable: no session bus"));
        return;
    }
    const auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(sessionBus.asyncCall(call));
    // A call that times out also finishes, with an error, so a silent server still gets its line
    // and the watcher is still freed.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, &log] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        if (reply.isError()) {
            log.write(QStringLiteral("[Notifications] unavailable: ") + reply.error().name());
        } else {
            log.write(QStringLiteral("[Notifications] capabilities=") +
                      reply.value().join(QLatin1Char(',')));
        }
    });
}

}  // namespace nembra::host
