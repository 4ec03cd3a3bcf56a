/*
 * Plays the file chooser portal on a D-Bus connection: it takes a method call, unpacks its options
 * into a Call, replies with a request path and sends the result as a Response signal from that
 * path. handleMessage() drives this, and respond() addresses the signal by the newest entry in
 * calls, so a call has to be recorded before it can be answered. The Response may go out before or
 * after the reply, or later on demand.
 */
#include "support/fake_file_chooser_portal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace nembra::testing {
namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.FileChooser");

// A map nested in a message arrives as a still marshalled QDBusArgument and has to be streamed
// out; anything else goes through toMap(), which gives an empty map for a value that is no map.
QVariantMap mapOf(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        QVariantMap map;
        value.value<QDBusArgument>() >> map;
        return map;
    }
    return value.toMap();
}

// One (sa(us)) filter as "name|kind:pattern,...".
QString readFilter(const QDBusArgument& in) {
    QString name;
    QStringList rules;
    // The reads must follow the signature exactly: a structure of a string and an array of (uint,
    // string) structures. Two patterns of kind 0 named Images give "Images|0:*.png,0:*.jpg".
    in.beginStructure();
    in >> name;
    in.beginArray();
    while (!in.atEnd()) {
        uint kind = 0;
        QString pattern;
        in.beginStructure();
        in >> kind >> pattern;
        in.endStructure();
        rules << QStringLiteral("%1:%2").arg(kind).arg(pattern);
    }
    in.endArray();
    in.endStructure();
    return name + QLatin1Char('|') + rules.join(QLatin1Char(','));
}

QStringList readFilters(const QVariant& value) {
    QStringList filters;
    if (!value.canConvert<QDBusArgument>()) {
        return filters;
    }
    const QDBusArgument in = value.value<QDBusArgument>();
    in.beginArray();
    while (!in.atEnd()) {
        filters << readFilter(in);
    }
    in.endArray();
    return filters;
}

// Builds the path a caller can work out before it calls, from its unique bus name without the
// colon and with dots replaced. Sender ":1.42" and token "t1" give
// "/org/freedesktop/portal/desktop/request/1_42/t1".
QString requestPathFor(const QString& sender, const QString& token) {
    QString escaped = sender.mid(1);
    escaped.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPath + QStringLiteral("/request/") + escaped + QLatin1Char('/') + token;
}

}  // namespace

FakeFileChooserPortal::FakeFileChooserPortal(QDBusConnection bus, QString service)
    : bus_(std::move(bus)), service_(std::move(service)) {
    // The object is registered before the service name, so whoever sees the name appear finds the
    // object already there. The first step that fails skips the rest and leaves registered_ false.
    registered_ = bus_.isConnected() && bus_.registerVirtualObject(kPath, this) &&
                  bus_.registerService(service_);
}

FakeFileChooserPortal::~FakeFileChooserPortal() {
    if (bus_.isConnected()) {
        bus_.unregisterService(service_);
        bus_.unregisterObject(kPath);
    }
}

QString FakeFileChooserPortal::introspect(const QString&) const {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.portal.FileChooser\">"
        "<method name=\"OpenFile\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" "
        "direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/><arg type=\"o\" "
        "direction=\"out\"/></method>"
        "<method name=\"SaveFile\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" "
        "direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/><arg type=\"o\" "
        "direction=\"out\"/></method></interface>");
}

bool FakeFileChooserPortal::handleMessage(const QDBusMessage& message,
                                          const QDBusConnection& connection) {
    // False tells Qt that the message was not handled here; such a call is not recorded.
    if (message.interface() != kInterface || (message.member() != QLatin1String("OpenFile") &&
                                              message.member() != QLatin1String("SaveFile"))) {
        return false;
    }
    const QVariantList arguments = message.arguments();
    // value(2) yields an invalid QVariant when the call has fewer arguments, which ends up as
    // empty options.
    const QVariantMap options = mapOf(arguments.value(2));
    // Options the caller left out are recorded as empty or false, so multiple becomes false here
    // despite the field's default of true.
    Call call{.method = message.member(),
              .title = arguments.value(1).toString(),
              .acceptLabel = options.value(QStringLiteral("accept_label")).toString(),
              .multiple = options.value(QStringLiteral("multiple")).toBool(),
              .filters = readFilters(options.value(QStringLiteral("filters"))),
              .currentName = options.value(QStringLiteral("current_name")).toString()};
    const QVariant current = options.value(QStringLiteral("current_filter"));
    if (current.canConvert<QDBusArgument>()) {
        call.currentFilter = readFilter(current.value<QDBusArgument>());
    }
    const QString token = options.value(QStringLiteral("handle_token")).toString();
    call.requestPath = ownRequestPath ? kPath + QStringLiteral("/request/own/1")
                                      : requestPathFor(message.service(), token);
    // Must come before either respond() below, which takes its path from calls.back().
    calls.push_back(call);

    QDBusMessage reply =
        message.createReply(QVariant::fromValue(QDBusObjectPath(call.requestPath)));
    if (answer && answerBeforeReply) {
        respond(*answer);
        connection.send(reply);
    } else {
        connection.send(reply);
        if (answer) {
            respond(*answer);
        }
    }
    return true;
}

// Needs at least one recorded call. The signal names no destination, so it reaches the caller
// through its subscription to the request path.
void FakeFileChooserPortal::respond(const Answer& value) {
    QDBusMessage signal = QDBusMessage::createSignal(
        calls.back().requestPath, QStringLiteral("org.freedesktop.portal.Request"),
        QStringLiteral("Response"));
    signal.setArguments({value.response, QVariantMap{{QStringLiteral("uris"), value.uris}}});
    bus_.send(signal);
}

}  // namespace nembra::testing
