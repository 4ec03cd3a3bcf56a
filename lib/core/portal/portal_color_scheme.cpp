#include "lib/core/portal/portal_color_scheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace nembra {
namespace {

// Portals wrap the value in one variant more than the signature says; some do not.
QVariant unwrapped(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

std::optional<bool> darkFrom(const QVariant& value) {
    bool isNumber = false;
    const uint scheme = value.toUInt(&isNumber);
    if (!isNumber) {
        return std::nullopt;
    }
    switch (scheme) {
        case 1:
            return true;
        case 2:
            return false;
        default:
            return std::nullopt;
    }
}

}  // namespace

PortalColorScheme::PortalColorScheme(QDBusConnection bus, QString service, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), service_(std::move(service)) {}

void PortalColorScheme::start() {
    // Taken as a whole message: a slot naming QDBusVariant is found only once that type is known
    // to the meta-type system, which a first answer may not have done yet.
    bus_.connect(service_, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QDBusMessage)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *answered;
                // Without a portal the desktop states nothing, and nothing changes.
                if (!heardChange_ && reply.isValid()) {
                    take(reply.value().variant());
                }
            });
}

void PortalColorScheme::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || arguments[0].toString() != kNamespace ||
        arguments[1].toString() != kKey) {
        return;
    }
    heardChange_ = true;
    take(arguments[2]);
}

void PortalColorScheme::take(const QVariant& value) {
    const std::optional<bool> dark = darkFrom(unwrapped(value));
    if (dark != prefersDark_) {
        prefersDark_ = dark;
        Q_EMIT changed();
    }
}

}  // namespace nembra
