#pragma once

#include <QPointer>
#include <QWindow>

#include "lib/core/ui/window_controls.h"

namespace nembra {

// The window operations on a real Qt window.
class QuickWindowControls final : public WindowControls {
public:
    explicit QuickWindowControls(QWindow* window) : window_(window) {}

    void close() override;
    void minimize() override;
    void maximize() override;
    void restore() override;
    bool isMaximized() const override;
    void startSystemMove() override;

private:
    QPointer<QWindow> window_;
};

}  // namespace nembra
