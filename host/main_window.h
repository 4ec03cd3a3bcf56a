#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QQuickView>
#include <QString>
#include <functional>
#include <memory>

#include "host/incoming_call_panel_view.h"
#include "lib/core/platform/channel_messenger.h"
#include "lib/core/platform/method_channel.h"

namespace nembra::host {

class DesktopPhoneLinkInbox;
class HostLog;
class IncomingCallPanelController;
class IncomingCallPanelHandler;
class LogindSleepRelay;

// The program's one ordinary window: a Qt Quick view whose content the App library provides.
// Its set-up opens the host's side of the channels before the library can send anything: the
// phone-link inbox, the power channel, the incoming-call channel with its panel, and the relay
// of the system's sleep and wake.
class MainWindow final : public QObject {
    Q_OBJECT
public:
    struct Services {
        ChannelMessenger hostChannels;
        DesktopPhoneLinkInbox& inbox;
        HostLog& log;
        // logind's bus, for sleep and wake.
        QDBusConnection systemBus;
        // The notification server's bus, for the settings line logged on each incoming call.
        QDBusConnection sessionBus;
        // Makes the incoming-call panel; given the main window, whose attention it requests.
        std::function<std::unique_ptr<IncomingCallPanelView>(QWindow&)> makePanel;
    };

    // The real panel window.
    static std::unique_ptr<IncomingCallPanelView> makePanelWindow(QWindow& mainWindow);

    explicit MainWindow(Services services);
    ~MainWindow() override;

    QQuickView& view() { return view_; }

    // Brings the window back: out of the minimised state, shown, raised and activated.
    void showPhone();

    // After the first frame is drawn, saves it as a PNG at `path` and quits the program.
    // Used by the start-up smoke test.
    void screenshotFirstFrameAndQuit(const QString& path);

private:
    void relaySleep();
    void relayWake();

    QQuickView view_;
    HostLog& log_;
    MethodChannel powerChannel_;
    MethodChannel incomingCallChannel_;
    std::unique_ptr<IncomingCallPanelController> incomingCallPanel_;
    std::unique_ptr<IncomingCallPanelHandler> panelHandler_;
    std::unique_ptr<LogindSleepRelay> sleepRelay_;
};

}  // namespace nembra::host
