#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace nembra::testing {

// A freedesktop.org notification server on the session bus, on a bus connection of its own: it
// records Notify and CloseNotification, answers GetCapabilities, and emits ActionInvoked and
// NotificationClosed when a test asks. Needs the private session bus that ./scripts/test starts.
// It owns a bus name of its own process (`service()`), not the desktop's, so tests that run at
// the same time on one bus never reach each other's server.
class FakeNotificationServer final : public QDBusVirtualObject {
public:
    struct Notification {
        quint32 id = 0;  // the number the server gave it
        QString applicationName;
        quint32 replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    FakeNotificationServer();
    ~FakeNotificationServer() override;

    // False when there is no session bus or the name is taken.
    bool isRunning() const { return running_; }
    const QString& service() const { return service_; }

    std::vector<Notification> notifications;  // every Notify, in order
    std::vector<quint32> closed;              // every CloseNotification's id
    int capabilityRequests = 0;
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    // Answers the next Notify with this D-Bus error name.
    std::optional<QString> failNextNotify;

    void emitActionInvoked(quint32 id, const QString& actionKey);
    void emitNotificationClosed(quint32 id, quint32 reason = 2);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void emitSignal(const QString& name, const QVariantList& arguments);

    QString service_;
    QDBusConnection bus_;
    bool running_ = false;
    quint32 nextId_ = 1;
};

}  // namespace nembra::testing
