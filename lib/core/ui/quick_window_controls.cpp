/*
 * Forwards each operation to a window it does not own. The guarded pointer turns null when the
 * window is destroyed; from then on calls do nothing and the maximized query answers false.
 */
#include "lib/core/ui/quick_window_controls.h"

namespace nembra {

void QuickWindowControls::close() {
    if (window_) {
        window_->close();
    }
}

void QuickWindowControls::minimize() {
    if (window_) {
        window_->showMinimized();
    }
}

void QuickWindowControls::maximize() {
    if (window_) {
        window_->showMaximized();
    }
}

void QuickWindowControls::restore() {
    if (window_) {
        window_->showNormal();
    }
}

bool QuickWindowControls::isMaximized() const {
    // The states are a set of flags, so a window that is minimized and maximized at once still
    // counts as maximized.
    return window_ && window_->windowStates().testFlag(Qt::WindowMaximized);
}

void QuickWindowControls::startSystemMove() {
    if (window_) {
        window_->startSystemMove();
    }
}

}  // namespace nembra
