/*
 * Passes the title bar's operations on to the window controls and describes the buttons that
 * trigger them. A button's "action" goes back into run, which picks the matching operation.
 * Controls given through setControls are not owned, so they must outlive their use here; adopted
 * ones are owned.
 */
#include "lib/core/ui/sp_window_frame.h"

#include <QVariantMap>

namespace nembra {

void SpWindowFrame::close() {
    if (controls_ != nullptr) {
        controls_->close();
    }
}

void SpWindowFrame::minimize() {
    if (controls_ != nullptr) {
        controls_->minimize();
    }
}

void SpWindowFrame::toggleMaximize() {
    if (controls_ == nullptr) {
        return;
    }
    if (controls_->isMaximized()) {
        controls_->restore();
    } else {
        controls_->maximize();
    }
}

void SpWindowFrame::startMove() {
    if (controls_ != nullptr) {
        controls_->startSystemMove();
    }
}

}  // namespace nembra

namespace nembra {

// An unknown action does nothing. The names must match the keys in buttons, since each key doubles
// as its action.
void SpWindowFrame::run(const QString& action) {
    if (action == u"close") {
        close();
    } else if (action == u"minimize") {
        minimize();
    } else if (action == u"maximize") {
        toggleMaximize();
    }
}

QVariantList SpWindowFrame::buttons() {
    auto button = [](const char* key, const char* label, const char* icon) {
        return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("label"), QString::fromLatin1(label)},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("action"), QString::fromLatin1(key)}};
    };
    return {button("minimize", "Minimize", "minimize"),
            button("maximize", "Maximize", "crop_square"), button("close", "Close", "close")};
}

}  // namespace nembra
