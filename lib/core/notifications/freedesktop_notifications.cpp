/*
 * Posts notifications through the desktop's D-Bus service and turns the service's signals into
 * responses. Initializing stores the handler and subscribes to the signals; posting first learns
 * the capabilities if they are unknown, then sends Notify and records the server's id under the
 * caller's id. That table, posted_, ties everything together: posting reads it to replace,
 * removing reads it to close, and the signal handlers search it by server id. A removed or closed
 * notification leaves the table, so later signals about it are ignored.
 */
#include "lib/core/notifications/freedesktop_notifications.h"

#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <stdexcept>

#include "lib/core/diagnostics/app_log.h"

namespace nembra {
namespace {

// Urgency levels of the freedesktop.org hints.
uchar urgencyHint(NotificationUrgency urgency) {
    switch (urgency) {
        case NotificationUrgency::low:
            return 0;
        case NotificationUrgency::normal:
            return 1;
        case NotificationUrgency::critical:
            return 2;
    }
    // A number outside the enumeration counts as normal.
    return 1;
}

// The server's "default" action is a click on the notification itself.
const QString kDefaultAction = QStringLiteral("default");

}  // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, AppLog& log,
                                                   QString applicationName, QString service)
    : bus_(std::move(bus)),
      service_(std::move(service)),
      log_(log),
      applicationName_(std::move(applicationName)) {}

// Also runs when nothing was ever subscribed; disconnecting then merely reports false.
FreedesktopNotifications::~FreedesktopNotifications() {
    disconnectSignals();
}

QCoro::Task<> FreedesktopNotifications::initialize(ResponseHandler onResponse) {
    if (!bus_.isConnected()) {
        throw std::runtime_error("No session bus for desktop notifications: " +
                                 bus_.lastError().message().toStdString());
    }
    // The handler is in place before the signals are connected, so the first response already
    // finds it.
    onResponse_ = std::move(onResponse);
    connectSignals();
    co_return;
}

void FreedesktopNotifications::connectSignals() {
    // Initializing again only swaps the handler and keeps the existing subscriptions.
    if (connected_) {
        return;
    }
    const bool actions = bus_.connect(service_, kPath, kInterface, QStringLiteral("ActionInvoked"),
                                      this, SLOT(onActionInvoked(uint, QString)));
    const bool closes =
        bus_.connect(service_, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint)));
    // Both signals are needed: without the closing one, entries would stay in posted_ for
    // notifications that are gone. If either fails, both are undone, so a retry starts afresh.
    connected_ = actions && closes;
    if (!connected_) {
        disconnectSignals();
        throw std::runtime_error("Cannot listen to desktop notification responses");
    }
}

void FreedesktopNotifications::disconnectSignals() {
    bus_.disconnect(service_, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
    bus_.disconnect(service_, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
    connected_ = false;
}

// Both parameters are references that are used across the suspension, so the caller must keep the
// arguments alive until the call is done. Awaiting it in the same expression, as the callers here
// do, is enough even for temporaries.
QCoro::Task<QDBusMessage> FreedesktopNotifications::call(const QString& method,
                                                         const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service_, kPath, kInterface, method);
    message.setArguments(arguments);
    QDBusPendingCallWatcher watcher(bus_.asyncCall(message));
    // A call can be finished already, for instance when it could not be sent; its reply is then
    // read without waiting.
    if (!watcher.isFinished()) {
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    }
    const QDBusMessage reply = watcher.reply();
    // Error replies become exceptions here, so callers only ever handle a successful reply.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        throw std::runtime_error(QStringLiteral("%1 failed: %2 (%3)")
                                     .arg(method, reply.errorMessage(), reply.errorName())
                                     .toStdString());
    }
    co_return reply;
}

QCoro::Task<> FreedesktopNotifications::requestPermission() {
    const QDBusMessage reply = co_await call(QStringLiteral("GetCapabilities"), QVariantList());
    // A reply without arguments gives an invalid variant and from it an empty list, which is
    // logged as "none".
    capabilities_ = reply.arguments().value(0).toStringList();
    // Set only after a successful reply: when the call throws, the next post asks again.
    capabilitiesKnown_ = true;
    const QString listed =
        capabilities_.isEmpty() ? QString(QStringLiteral("none")) : capabilities_.join(u", ");
    log_.write(LogSeverity::info, LogSource::notifications,
               QStringLiteral("Desktop notification capabilities: ") + listed,
               {.operation = QStringLiteral("freedesktop_notifications.requestPermission"),
                .essential = true});
}

// Only a server that announces "body-markup" gets escaped text; any other would show the entities
// literally. Each source character is looked at once, so an ampersand written here is not escaped
// again: "R&D" becomes "R&amp;D".
QString FreedesktopNotifications::bodyFor(const QString& plain, const QStringList& capabilities) {
    if (!capabilities.contains(QStringLiteral("body-markup"))) {
        return plain;
    }
    QString escaped;
    escaped.reserve(plain.size());
    for (const QChar character : plain) {
        if (character == u'&') {
            escaped += QStringLiteral("&amp;");
        } else if (character == u'<') {
            escaped += QStringLiteral("&lt;");
        } else if (character == u'>') {
            escaped += QStringLiteral("&gt;");
        } else {
            escaped += character;
        }
    }
    return escaped;
}

// The notification is taken by value, so the coroutine has its own copy while it waits for the
// bus.
QCoro::Task<> FreedesktopNotifications::post(DesktopNotification notification) {
    if (!capabilitiesKnown_) {
        // Whether the body is read as markup decides how it is written.
        co_await requestPermission();
    }
    QStringList actions;
    QStringList forwardActions;
    for (const NotificationAction& action : notification.actions) {
        // Notify expects one flat list of alternating keys and labels, so two buttons give four
        // entries.
        actions << action.id << action.title;
        if (action.bringsForward) {
            // The service is not told about this wish; the ids are kept with the entry and looked
            // up when a button is pressed.
            forwardActions << action.id;
        }
    }
    QVariantMap hints;
    // The helper returns uchar so that the hint travels as a D-Bus byte, the type the notification
    // specification asks for; an int would be sent as a 32-bit integer.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgencyHint(notification.urgency)));
    hints.insert(QStringLiteral("suppress-sound"), notification.silent);
    if (!notification.category.isEmpty()) {
        hints.insert(QStringLiteral("category"), notification.category);
    }
    // An id not posted before yields a default Posted. For Notify, a replaced id of 0 means a new
    // notification.
    const quint32 replaces = posted_.value(notification.id).serverId;
    const QVariantList arguments{applicationName_,
                                 QVariant::fromValue(uint{replaces}),
                                 QString(),
                                 notification.title,
                                 bodyFor(notification.body, capabilities_),
                                 actions,
                                 hints,
                                 0 /* never expires on its own */};
    const QDBusMessage reply = co_await call(QStringLiteral("Notify"), arguments);
    const quint32 serverId = reply.arguments().value(0).toUInt();
    // Recorded only once the server has answered, so a failed Notify leaves an earlier entry as it
    // was. On a replacement, the new payload and forward actions take the old ones' place.
    posted_.insert(notification.id, Posted{serverId, notification.payload, forwardActions});
}

QCoro::Task<> FreedesktopNotifications::remove(quint32 id) {
    const auto posted = posted_.constFind(id);
    if (posted == posted_.constEnd()) {
        co_return;
    }
    // Copied out first, because removing the entry invalidates the iterator.
    const quint32 serverId = posted->serverId;
    // The entry goes before the call is awaited, so a response arriving meanwhile is ignored, and
    // it stays gone even if the call fails.
    posted_.remove(id);
    const QVariantList arguments{QVariant::fromValue(uint{serverId})};
    co_await call(QStringLiteral("CloseNotification"), arguments);
}

// The table is keyed by the caller's id while signals carry the server's, so this walks the
// entries.
std::optional<quint32> FreedesktopNotifications::idForServerId(quint32 serverId) const {
    for (auto entry = posted_.constBegin(); entry != posted_.constEnd(); ++entry) {
        if (entry->serverId == serverId) {
            return entry.key();
        }
    }
    return std::nullopt;
}

void FreedesktopNotifications::onActionInvoked(uint serverId, const QString& actionKey) {
    const auto id = idForServerId(serverId);
    if (!id || !onResponse_) {
        return;  // another program's notification, or one we no longer show
    }
    // A copy, because the handler may post or remove notifications and so change the table while
    // it runs.
    const Posted posted = posted_.value(*id);
    // The window comes forward before the handler runs. The raw key is compared, so an action with
    // the id "default" can ask for this too.
    if (bringForward_ && posted.forwardActions.contains(actionKey)) {
        bringForward_();
    }
    NotificationResponse response{
        .id = *id,
        .actionId = actionKey == kDefaultAction ? QString() : actionKey,
        .payload = posted.payload,
    };
    onResponse_(response);
}

// The reason for closing is ignored. Dropping the entry also means that the next post under this
// id asks for a new notification instead of a replacement.
void FreedesktopNotifications::onNotificationClosed(uint serverId, uint) {
    if (const auto id = idForServerId(serverId)) {
        posted_.remove(*id);
    }
}

}  // namespace nembra
