#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

namespace nembra::testing {

// The desktop portal's Settings on a test bus, holding only the appearance's colour scheme. Read
// answers as the portal does, the value wrapped in one variant more; `setColorScheme` changes it
// and emits SettingChanged.
class FakeSettingsPortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Owns `service` on `bus`; check registered().
    FakeSettingsPortal(QDBusConnection bus, QString service, uint colorScheme);
    ~FakeSettingsPortal() override;

    bool registered() const { return registered_; }
    const QString& service() const { return service_; }
    int reads() const { return reads_; }

    // 0 no preference, 1 dark, 2 light.
    void setColorScheme(uint scheme);
    // A change elsewhere in the settings, which a reader of the colour scheme must ignore.
    void emitOtherSetting();

public slots:
    Q_SCRIPTABLE QDBusVariant Read(const QString& group, const QString& key);

private:
    void emitChange(const QString& group, const QString& key, const QVariant& value);

    QDBusConnection bus_;
    QString service_;
    uint colorScheme_;
    bool registered_ = false;
    int reads_ = 0;
};

}  // namespace nembra::testing
