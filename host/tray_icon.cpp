/*
 * Puts an icon with a two-entry menu in the notification area and passes clicks to the two
 * callbacks.
 */
#include "host/tray_icon.h"

#include <QIcon>

namespace nembra::host {

TrayIcon::TrayIcon(std::function<void()> show, std::function<void()> quit) {
    // Copies show, which is moved into the click handler further down.
    menu_.addAction(QStringLiteral("Show Nembra"), this, show);
    menu_.addSeparator();
    menu_.addAction(QStringLiteral("Quit Nembra"), this, quit);
    icon_.setIcon(QIcon(QStringLiteral(":/nembra/host/com.nembra.Softphone.svg")));
    icon_.setToolTip(QStringLiteral("Nembra"));
    // Does not take ownership; menu_ is declared before icon_ and so outlives it.
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [show = std::move(show)](QSystemTrayIcon::ActivationReason reason) {
                // Only a plain click shows the window; double and middle clicks are ignored.
                if (reason == QSystemTrayIcon::Trigger) {
                    show();
                }
            });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        icon_.show();
    }
}

}  // namespace nembra::host
