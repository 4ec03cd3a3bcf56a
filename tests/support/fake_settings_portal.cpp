/*
 * Serves the colour scheme on a test bus as the desktop settings portal would. Callers get the
 * current value through Read(), and setColorScheme() announces changes by signal.
 */
#include "support/fake_settings_portal.h"

#include <QDBusMessage>

namespace nembra::testing {
namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

}  // namespace

FakeSettingsPortal::FakeSettingsPortal(QDBusConnection bus, QString service, uint colorScheme)
    : bus_(std::move(bus)), service_(std::move(service)), colorScheme_(colorScheme) {
    // The object is registered first, so it can already answer when the service name appears. If
    // that fails, the name is not claimed.
    registered_ = bus_.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots) &&
                  bus_.registerService(service_);
}

FakeSettingsPortal::~FakeSettingsPortal() {
    bus_.unregisterService(service_);
    bus_.unregisterObject(kPath);
}

QDBusVariant FakeSettingsPortal::Read(const QString& group, const QString& key) {
    // Counts reads of unknown keys as well.
    ++reads_;
    if (group != kAppearance || key != kColorScheme) {
        // Other keys get a string in the same double wrapping, not a D-Bus error.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme_)));
}

void FakeSettingsPortal::setColorScheme(uint scheme) {
    // Stored before the signal, so a client that reacts by calling Read() gets the new value.
    colorScheme_ = scheme;
    emitChange(kAppearance, kColorScheme, scheme);
}

void FakeSettingsPortal::emitOtherSetting() {
    emitChange(kAppearance, QStringLiteral("accent-color"), 1u);
}

void FakeSettingsPortal::emitChange(const QString& group, const QString& key,
                                    const QVariant& value) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
    // The signal carries the value in one variant, where Read() uses two.
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    bus_.send(signal);
}

}  // namespace nembra::testing
