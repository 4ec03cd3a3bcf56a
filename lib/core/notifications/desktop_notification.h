#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace nembra {

// A button on a desktop notification.
struct NotificationAction {
    QString id;
    QString title;
    // Pressing it brings the application's window forward.
    bool bringsForward = false;

    bool operator==(const NotificationAction&) const = default;
};

// How much a notification should interrupt.
enum class NotificationUrgency { low, normal, critical };

// One post of a desktop notification. Posting again under the same `id` replaces the earlier
// one in place.
struct DesktopNotification {
    quint32 id = 0;
    QString title;
    // Plain text, whatever the server renders.
    QString body;
    QString payload;  // handed back with the user's response
    QString category;
    QList<NotificationAction> actions;
    NotificationUrgency urgency = NotificationUrgency::normal;
    bool silent = true;

    bool operator==(const DesktopNotification&) const = default;
};

// What the user did with a notification: pressed one of its action buttons (`actionId`), or
// clicked the notification itself (no action id).
struct NotificationResponse {
    quint32 id = 0;
    QString actionId;
    QString payload;

    bool isActionButton() const { return !actionId.isEmpty(); }
    bool operator==(const NotificationResponse&) const = default;
};

}  // namespace nembra
