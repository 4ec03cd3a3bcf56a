#pragma once

#include <optional>

#include "lib/core/async/async_outcome.h"
#include "lib/core/async/lifetime.h"
#include "lib/core/async/serial_chain.h"
#include "lib/core/notifications/desktop_notifications.h"
#include "lib/core/platform/channel_messenger.h"
#include "lib/core/platform/method_channel.h"
#include "lib/features/voice/application/call_notification_service.h"

namespace nembra {

class AppLog;

// The incoming-call alert in two places at once: the host's incoming-call panel, driven over
// the "nembra.desktop/incoming_call_panel" channel, and a desktop notification with Answer and
// Decline. All work runs on one serial queue; the call id noted when a request is made lets
// queued work for a call that is no longer current skip itself.
class LocalCallNotificationService final : public CallNotificationService {
public:
    LocalCallNotificationService(AppLog& log, DesktopNotifications& notifications,
                                 ChannelMessenger hostMessenger);
    ~LocalCallNotificationService() override;

    [[nodiscard]] QCoro::Task<> initialize() override;
    [[nodiscard]] QCoro::Task<> showIncomingCall(QString callId, QString callerName,
                                                 QString callerNumber) override;
    [[nodiscard]] QCoro::Task<> updateIncomingCall(QString callId, QString callerName,
                                                   QString callerNumber) override;
    [[nodiscard]] QCoro::Task<> dismissIncomingCall() override;
    ListenerSubscription addActionListener(
        std::function<void(const CallNotificationAction&)> listener) override;
    [[nodiscard]] QCoro::Task<> dispose() override;

private:
    [[nodiscard]] QCoro::Task<> enqueue(std::function<QCoro::Task<>()> step);
    bool isCurrent(const QString& callId) const;
    [[nodiscard]] QCoro::Task<> prepare();
    void installPanelHandler();
    [[nodiscard]] QCoro::Task<> ensureInitialized();
    [[nodiscard]] QCoro::Task<> requestPermissionOnce();
    [[nodiscard]] QCoro::Task<> callPanel(QString method, ChannelValue argument = {});
    [[nodiscard]] QCoro::Task<> dismissEverywhere();
    void onPanelCall(const MethodCall& call);
    void publish(const std::optional<CallNotificationAction>& action);

    AppLog& log_;
    DesktopNotifications& notifications_;
    MethodChannel panelChannel_;
    ListenerList<CallNotificationAction> actions_;
    SerialChain operations_;
    std::optional<AsyncDone> initialization_;
    std::optional<QString> currentCallId_;
    bool permissionRequested_ = false;
    bool panelHandlerInstalled_ = false;
    bool disposed_ = false;
    Lifetime lifetime_;
};

}  // namespace nembra
