/*
 * Builds the host's parts and joins them: links from the command line and from later launches go
 * into the same inbox, after which the window is shown. The constructor sets up what works without
 * the bus name; launched then publishes the service, so later launches are answered only from that
 * point.
 */
#include "host/desktop_host.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>

#include "host/application_activation_service.h"
#include "host/desktop_phone_link_inbox.h"
#include "host/main_window.h"
#include "host/phone_link_text.h"
#include "host/quit_key_filter.h"
#include "host/tray_icon.h"

namespace nembra::host {

// Members are built in the header's order: log, clock and link handler before the inbox that
// refers to them, and the inbox before the window that uses it. Reordering the declarations would
// hand out references to objects not yet built.
DesktopHost::DesktopHost(std::function<void()> quit)
    : inbox_(std::make_shared<DesktopPhoneLinkInbox>(clock_, log_, defaultLinkHandler_)),
      window_(std::make_unique<MainWindow>(MainWindow::Services{
          .hostChannels = channels_.host(),
          .inbox = *inbox_,
          .log = log_,
          .systemBus = QDBusConnection::systemBus(),
          .sessionBus = QDBusConnection::sessionBus(),
          .makePanel = MainWindow::makePanelWindow,
      })) {
    // Closing the window leaves the program, its registration and its channels running.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    trayIcon_ = std::make_unique<TrayIcon>([this] { window_->showPhone(); }, quit);
    quitKeys_ = std::make_unique<QuitKeyFilter>(quit);
    window_->view().installEventFilter(quitKeys_.get());
}

// Defined here because the unique_ptr members need the complete types, which the header only
// declares.
DesktopHost::~DesktopHost() = default;

void DesktopHost::launched(const QStringList& links) {
    QStringList phoneLinks;
    std::copy_if(links.begin(), links.end(), std::back_inserter(phoneLinks), isPhoneLink);
    // Done before the service is published, so these links are numbered ahead of those from a
    // later launch.
    for (const QString& link : phoneLinks) {
        inbox_->receive(link);
    }
    activation_ = std::make_unique<ApplicationActivationService>(QDBusConnection::sessionBus());
    QObject::connect(activation_.get(), &ApplicationActivationService::activationRequested,
                     window_.get(), [this] { window_->showPhone(); });
    QObject::connect(activation_.get(), &ApplicationActivationService::linksOpened, window_.get(),
                     [this](const QStringList& opened) { openLinks(opened); });
    // A failure is only logged; this instance still runs and shows its window.
    if (!activation_->publish()) {
        log_.write(
            QStringLiteral("[Launch] the session bus is not available: a second launch "
                           "cannot hand over to this one"));
    }
    window_->showPhone();
}

void DesktopHost::openLinks(const QStringList& links) {
    for (const QString& link : links) {
        inbox_->receive(link);
    }
    // Also when the inbox dropped every link.
    window_->showPhone();
}

}  // namespace nembra::host
