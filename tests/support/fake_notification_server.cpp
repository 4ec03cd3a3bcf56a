/*
 * Serves the desktop notification interface over D-Bus from inside a test process. Qt passes each
 * call on the registered path to handleMessage(), which records it, replies on the connection it
 * came from, and reports whether it dealt with it. Signals travel the other way, sent on the
 * server's own connection when a test asks. The calls and signals share one path and interface
 * name, so a client finds both in the same place.
 */
#include "support/fake_notification_server.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace nembra::testing {
namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A map that arrives over the bus is usually still a packed QDBusArgument, which toMap() would not
// unpack, so it is streamed out here. A variant that already holds a map takes the second way.
QVariantMap hintsOf(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        QVariantMap hints;
        value.value<QDBusArgument>() >> hints;
        return hints;
    }
    return value.toMap();
}

}  // namespace

// The process id in the name keeps test processes on one bus apart.
FakeNotificationServer::FakeNotificationServer()
    : service_(QStringLiteral("org.nembra.test.Notifications.p%1").arg(::getpid())),
      bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("nembra-fake-notifications"))) {
    // The chain stops at the first failure. The object is registered before the name, so a client
    // that sees the name appear already finds something answering at the path.
    running_ = bus_.isConnected() && bus_.registerVirtualObject(kPath, this) &&
               bus_.registerService(service_);
}

FakeNotificationServer::~FakeNotificationServer() {
    if (bus_.isConnected()) {
        bus_.unregisterService(service_);
        bus_.unregisterObject(kPath);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("nembra-fake-notifications"));
}

QString FakeNotificationServer::introspect(const QString&) const {
    // This text only describes the interface to those who ask. Calls are matched by hand in
    // handleMessage(), so a new method has to be added in both places.
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Notifications\">"
        "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" "
        "direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/><arg "
        "type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/><arg type=\"u\" "
        "direction=\"out\"/></method>"
        "<method name=\"CloseNotification\"><arg type=\"u\" direction=\"in\"/></method>"
        "<method name=\"GetCapabilities\"><arg type=\"as\" direction=\"out\"/></method>"
        "<signal name=\"ActionInvoked\"><arg type=\"u\"/><arg type=\"s\"/></signal>"
        "<signal name=\"NotificationClosed\"><arg type=\"u\"/><arg type=\"u\"/></signal>"
        "</interface>");
}

bool FakeNotificationServer::handleMessage(const QDBusMessage& message,
                                           const QDBusConnection& connection) {
    if (message.interface() != kInterface) {
        // False tells Qt that the call was not handled here and leaves the answer to it.
        return false;
    }
    const QVariantList args = message.arguments();
    if (message.member() == QLatin1String("Notify") && args.size() == 8) {
        if (failNextNotify) {
            // Copied before the reset, which destroys the stored text. A refused call returns
            // early, so it is neither recorded nor given a number.
            const QString error = *failNextNotify;
            failNextNotify.reset();
            connection.send(message.createErrorReply(error, QStringLiteral("refused")));
            return true;
        }
        Notification posted{
            .id = 0,
            .applicationName = args[0].toString(),
            .replacesId = args[1].toUInt(),
            .summary = args[3].toString(),
            .body = args[4].toString(),
            .actions = args[5].toStringList(),
            .hints = hintsOf(args[6]),
            .expireTimeout = args[7].toInt(),
        };
        // A replacement keeps its number, and the counter moves only for new ones. Two new
        // notifications get 1 and 2; one that replaces 1 gets 1 again, and the next new one gets
        // 3. The list then holds four entries, since a replacement is appended too. Zero is never
        // handed out, as it means "replaces nothing".
        posted.id = posted.replacesId != 0 ? posted.replacesId : nextId_++;
        notifications.push_back(posted);
        connection.send(message.createReply(QVariant::fromValue(uint{posted.id})));
        return true;
    }
    if (message.member() == QLatin1String("CloseNotification") && args.size() == 1) {
        // Only the request is recorded. No NotificationClosed follows by itself; a test that needs
        // it calls emitNotificationClosed().
        closed.push_back(args[0].toUInt());
        connection.send(message.createReply());
        return true;
    }
    if (message.member() == QLatin1String("GetCapabilities")) {
        ++capabilityRequests;
        connection.send(message.createReply(capabilities));
        return true;
    }
    // Also reached by a known method with the wrong number of arguments, such as Notify with
    // seven.
    return false;
}

void FakeNotificationServer::emitActionInvoked(quint32 id, const QString& actionKey) {
    emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(uint{id}), actionKey});
}

void FakeNotificationServer::emitNotificationClosed(quint32 id, quint32 reason) {
    emitSignal(QStringLiteral("NotificationClosed"),
               {QVariant::fromValue(uint{id}), QVariant::fromValue(uint{reason})});
}

void FakeNotificationServer::emitSignal(const QString& name, const QVariantList& arguments) {
    // No destination is set, so the bus delivers the signal to every client whose subscription
    // matches.
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
    signal.setArguments(arguments);
    bus_.send(signal);
}

}  // namespace nembra::testing
