/*
 * Wires the main window to the host parts around it and forwards events between them. Calls on the
 * incoming-call channel go to the panel handler, which is given the panel's controller; logind's
 * sleep and wake go out on the power channel through relaySleep and relayWake. The constructor
 * builds each part before the one that uses it, and the destructor cuts the links before the
 * members go.
 */
#include "host/main_window.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "host/desktop_phone_link_inbox.h"
#include "host/host_log.h"
#include "host/incoming_call_panel_controller.h"
#include "host/incoming_call_panel_handler.h"
#include "host/incoming_call_panel_window.h"
#include "host/logind_sleep_relay.h"
#include "host/notification_settings_probe.h"
#include "lib/core/platform/host_channel_names.h"

namespace nembra::host {

std::unique_ptr<IncomingCallPanelView> MainWindow::makePanelWindow(QWindow& mainWindow) {
    return std::make_unique<IncomingCallPanelWindow>(&mainWindow);
}

// The set-up runs in this order; the App library's entry point runs on the view afterwards.
MainWindow::MainWindow(Services services)
    : log_(services.log),
      powerChannel_(services.hostChannels, HostChannelNames::powerEvents),
      incomingCallChannel_(services.hostChannels, HostChannelNames::incomingCallPanel) {
    services.inbox.attach(services.hostChannels);
    // The power channel has no handler: the host only sends on it.
    incomingCallPanel_ = std::make_unique<IncomingCallPanelController>(incomingCallChannel_,
                                                                       services.makePanel(view_));
    // The handler gets a bare pointer to the controller, which is declared before it in the class
    // and so is destroyed after it. The log is captured as a reference to the HostLog itself, not
    // to `services`, which ends with the constructor.
    panelHandler_ = std::make_unique<IncomingCallPanelHandler>(
        incomingCallPanel_.get(),
        IncomingCallPanelHandler::Surroundings{
            .screenArea = [this]() -> std::optional<QRect> {
                // Looked up on each request, not stored, because the window can move to another
                // screen. With no screen at all the handler gets no area.
                QScreen* screen =
                    view_.screen() ? view_.screen() : QGuiApplication::primaryScreen();
                return screen ? std::optional(screen->availableGeometry()) : std::nullopt;
            },
            .logNotificationSettings = [bus = services.sessionBus,
                                        &log = services.log] { logNotificationSettings(bus, log); },
        });
    // Set only once panelHandler_ exists, since the lambda dereferences it on each call.
    incomingCallChannel_.setHandler(
        this, [this](const MethodCall& call, const MethodResponder& responder) {
            panelHandler_->handle(call, responder);
        });
    sleepRelay_ = std::make_unique<LogindSleepRelay>(services.systemBus);
    connect(sleepRelay_.get(), &LogindSleepRelay::willSleep, this, &MainWindow::relaySleep);
    connect(sleepRelay_.get(), &LogindSleepRelay::didWake, this, &MainWindow::relayWake);
    // Both signals are connected before start, so none is missed. Without the bus only the sleep
    // and wake relay is lost; the window still works.
    if (!sleepRelay_->start()) {
        log_.write(QStringLiteral("[Power] no system bus: sleep and wake are not relayed"));
    }
}

MainWindow::~MainWindow() {
    incomingCallPanel_->dismiss();
    incomingCallChannel_.removeHandler();
    // No sleep or wake signal can come after this, so relaySleep and relayWake cannot meet a
    // destroyed channel.
    sleepRelay_.reset();
}

void MainWindow::relaySleep() {
    log_.write(QStringLiteral("[Power] system will sleep"));
    // Runs within the emission of willSleep, so whatever this call posts is queued ahead of the
    // release of the relay's sleep inhibitor.
    powerChannel_.invoke(QStringLiteral("willSleep"));
}

void MainWindow::relayWake() {
    log_.write(QStringLiteral("[Power] system did wake"));
    powerChannel_.invoke(QStringLiteral("didWake"));
}

void MainWindow::showPhone() {
    if (view_.windowStates() & Qt::WindowMinimized) {
        // Clears the minimised bit alone, so a window that is both minimised and maximised comes
        // back maximised.
        view_.setWindowStates(view_.windowStates() & ~Qt::WindowMinimized);
    }
    view_.show();
    view_.raise();
    view_.requestActivate();
}

void MainWindow::screenshotFirstFrameAndQuit(const QString& path) {
    // Shared because the lambda needs the connection, which is known only after connect has
    // returned.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&view_, &QQuickWindow::frameSwapped, this, [this, path, connection] {
        // frameSwapped comes with each frame; disconnecting at the first keeps this to one
        // screenshot.
        disconnect(*connection);
        // Leave the swap before grabbing: grabWindow renders a frame of its own.
        QTimer::singleShot(0, this, [this, path] {
            const QImage frame = view_.grabWindow();
            // A null image means that the grab failed. The format is PNG whatever the path's
            // suffix.
            const bool saved = !frame.isNull() && frame.save(path, "PNG");
            if (!saved) {
                std::fprintf(stderr, "Nembra: could not save the first frame to %s\n",
                             qPrintable(path));
            }
            // The exit status carries the result through main: 0 only when the file was saved.
            QGuiApplication::exit(saved ? 0 : 1);
        });
    });
}

}  // namespace nembra::host
