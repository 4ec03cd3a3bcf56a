#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <optional>

namespace nembra {

// The desktop's light or dark preference, as the XDG desktop portal's Settings publish it under
// "org.freedesktop.appearance" "color-scheme" (0 no preference, 1 dark, 2 light): read once at
// `start` and followed through the portal's SettingChanged signal.
class PortalColorScheme final : public QObject {
    Q_OBJECT

public:
    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
    static inline const QString kKey = QStringLiteral("color-scheme");

    // `service` is the portal's bus name; tests give the name of a portal of their own.
    explicit PortalColorScheme(QDBusConnection bus, QString service = kService,
                               QObject* parent = nullptr);

    // Asks for the current value and starts listening; the answer arrives later, as a change.
    void start();

    // True for dark, false for light; none while the desktop states no preference, has no portal
    // or has not answered yet.
    std::optional<bool> prefersDark() const { return prefersDark_; }

signals:
    // The preference changed (including its first reading).
    void changed();

private slots:
    void settingChanged(const QDBusMessage& message);

private:
    void take(const QVariant& value);

    QDBusConnection bus_;
    QString service_;
    std::optional<bool> prefersDark_;
    // A change signal is newer than any answer still on its way to the first read.
    bool heardChange_ = false;
};

}  // namespace nembra
