#include "lib/core/ui/sp_window_frame.h"

#include <QColor>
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
    auto button = [](const char* key, const char* label, QRgb color) {
        return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("label"), QString::fromLatin1(label)},
                           {QStringLiteral("color"), QColor::fromRgb(color)},
                           {QStringLiteral("action"), QString::fromLatin1(key)}};
    };
    return {button("close", "Close", 0xFF5F57), button("minimize", "Minimize", 0xFEBC2E),
            button("maximize", "Maximize", 0x28C840)};
}

}  // namespace nembra
