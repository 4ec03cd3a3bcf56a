#pragma once

#include <QObject>
#include <QVariantList>
#include <memory>

#include "lib/core/ui/window_controls.h"

namespace nembra {

// The title bar's window buttons and drag area, on whatever window the application runs in.
// Without controls (a view on its own in a test) every operation does nothing.
class SpWindowFrame final : public QObject {
    Q_OBJECT
    // The window buttons as Linux desktops place them at the bar's right end, left to right:
    // maps of "key", "label", "icon" and "action".
    Q_PROPERTY(QVariantList buttons READ buttons CONSTANT)

public:
    using QObject::QObject;

    void setControls(WindowControls* controls) { controls_ = controls; }
    // Takes the controls over for as long as the frame lives.
    void adoptControls(std::unique_ptr<WindowControls> controls) {
        owned_ = std::move(controls);
        controls_ = owned_.get();
    }

    Q_INVOKABLE void close();
    Q_INVOKABLE void minimize();
    // Restores a maximised window, maximises any other.
    Q_INVOKABLE void toggleMaximize();
    Q_INVOKABLE void startMove();
    // Runs a button's action ("close", "minimize" or "maximize").
    Q_INVOKABLE void run(const QString& action);

    static QVariantList buttons();

private:
    std::unique_ptr<WindowControls> owned_;
    WindowControls* controls_ = nullptr;
};

}  // namespace nembra
