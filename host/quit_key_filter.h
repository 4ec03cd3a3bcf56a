#pragma once

#include <QObject>
#include <functional>

namespace nembra::host {

// Ctrl+Q on the watched window ends the program. An event filter rather than a QShortcut:
// under QApplication a shortcut only matches while a widget window is active, and the program's
// windows are Qt Quick windows.
class QuitKeyFilter final : public QObject {
    Q_OBJECT
public:
    explicit QuitKeyFilter(std::function<void()> quit) : quit_(std::move(quit)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> quit_;
};

}  // namespace nembra::host
