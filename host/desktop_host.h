#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <functional>
#include <memory>

#include "host/default_link_handler.h"
#include "host/host_log.h"
#include "lib/core/platform/channel_link.h"
#include "lib/core/time/clock.h"

namespace nembra::host {

class ApplicationActivationService;
class DesktopPhoneLinkInbox;
class MainWindow;
class QuitKeyFilter;
class TrayIcon;

// The running host program once the lock is held: its log, the channel link to the App
// library, the phone-link inbox, the main window, the hand-over service on the session bus, the
// tray icon and the quit shortcut. The window closes by hiding, so the program goes on until
// the user quits.
class DesktopHost {
public:
    // `quit` ends the program; the tray's Quit and Ctrl+Q run it.
    explicit DesktopHost(std::function<void()> quit = [] { QCoreApplication::quit(); });
    ~DesktopHost();

    DesktopHost(const DesktopHost&) = delete;
    DesktopHost& operator=(const DesktopHost&) = delete;

    MainWindow& window() { return *window_; }
    ChannelMessenger libraryChannels() const { return channels_.library(); }

    // Once the library runs: takes the program's own command-line links, starts answering
    // later launches on the session bus, and shows the window with the keyboard focus in it.
    void launched(const QStringList& links);

private:
    void openLinks(const QStringList& links);

    SystemHostLog log_;
    SystemClock clock_;
    XdgDefaultLinkHandler defaultLinkHandler_;
    ChannelLink channels_;
    std::shared_ptr<DesktopPhoneLinkInbox> inbox_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<ApplicationActivationService> activation_;
    std::unique_ptr<TrayIcon> trayIcon_;
    std::unique_ptr<QuitKeyFilter> quitKeys_;
};

}  // namespace nembra::host
