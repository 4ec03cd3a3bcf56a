#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>

#include "lib/core/notifications/desktop_notifications.h"

namespace nembra {

class AppLog;

// Desktop notifications through the freedesktop.org Notifications service on the session bus.
// The server numbers notifications itself; this class keeps the server's number for each of
// our ids, so a new post replaces the earlier one in place and responses find their payload.
class FreedesktopNotifications final : public QObject, public DesktopNotifications {
    Q_OBJECT

public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

    // `service` is the bus name of the server; tests give the name of a server of their own.
    FreedesktopNotifications(QDBusConnection bus, AppLog& log, QString applicationName,
                             QString service = kService);
    ~FreedesktopNotifications() override;

    [[nodiscard]] QCoro::Task<> initialize(ResponseHandler onResponse) override;
    [[nodiscard]] QCoro::Task<> requestPermission() override;
    [[nodiscard]] QCoro::Task<> post(DesktopNotification notification) override;
    [[nodiscard]] QCoro::Task<> remove(quint32 id) override;

    // What the server said it supports, once requestPermission has asked.
    const QStringList& capabilities() const { return capabilities_; }

    // Runs before the response of an action marked `bringsForward` is handed on.
    void setBringForward(std::function<void()> bringForward) {
        bringForward_ = std::move(bringForward);
    }

    // The body as the server reads it: with its markup characters escaped where the server
    // renders markup, so a caller's name shows as it stands.
    static QString bodyFor(const QString& plain, const QStringList& capabilities);

private slots:
    void onActionInvoked(uint serverId, const QString& actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    struct Posted {
        quint32 serverId = 0;
        QString payload;
        QStringList forwardActions;
    };

    [[nodiscard]] QCoro::Task<QDBusMessage> call(const QString& method,
                                                 const QVariantList& arguments);
    void connectSignals();
    void disconnectSignals();
    std::optional<quint32> idForServerId(quint32 serverId) const;

    QDBusConnection bus_;
    QString service_;
    AppLog& log_;
    QString applicationName_;
    ResponseHandler onResponse_;
    std::function<void()> bringForward_;
    bool connected_ = false;
    bool capabilitiesKnown_ = false;
    QStringList capabilities_;
    QHash<quint32, Posted> posted_;  // by our id
};

}  // namespace nembra
