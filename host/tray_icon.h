#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

namespace nembra::host {

// The icon in the desktop's notification area. Closing the window only hides it, so this is
// where the user brings it back ("Show Nembra") or ends the program ("Quit Nembra").
class TrayIcon final : public QObject {
    Q_OBJECT
public:
    TrayIcon(std::function<void()> show, std::function<void()> quit);

    // Whether the desktop has a notification area to show it in.
    bool isShown() const { return icon_.isVisible(); }

private:
    QMenu menu_;
    QSystemTrayIcon icon_;
};

}  // namespace nembra::host
