/*
 * Takes a picture of an item by grabbing its whole window and cutting out the item's rectangle,
 * then paints that picture stretched to its own size. The old picture is dropped before any check,
 * so a failed capture leaves nothing behind.
 */
#include "lib/core/ui/sp_page_snapshot.h"

#include <QPainter>
#include <QQuickWindow>

namespace nembra {

SpPageSnapshot::SpPageSnapshot(QQuickItem* parent) : QQuickPaintedItem(parent) {}

bool SpPageSnapshot::capture(QQuickItem* source) {
    clear();
    QQuickWindow* window = source != nullptr ? source->window() : nullptr;
    if (window == nullptr || !window->isVisible() || !window->isExposed()) {
        return false;
    }
    const QImage frame = window->grabWindow();
    if (frame.isNull()) {
        return false;
    }
    const qreal ratio = frame.devicePixelRatio();
    const QRectF area = source->mapRectToScene(source->boundingRect());
    // The grabbed frame is in device pixels: at ratio 2 an item at (10, 20) sized 100x50 is cut
    // from (20, 40) at 200x100.
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect();
    image_ = frame.copy(pixels.intersected(frame.rect()));
    image_.setDevicePixelRatio(ratio);
    update();
    Q_EMIT capturedChanged();
    return captured();
}

void SpPageSnapshot::clear() {
    // Returning early keeps the change signal from firing when there was no picture.
    if (image_.isNull()) {
        return;
    }
    image_ = QImage();
    update();
    Q_EMIT capturedChanged();
}

void SpPageSnapshot::paint(QPainter* painter) {
    if (!image_.isNull()) {
        painter->drawImage(QRectF(0, 0, width(), height()), image_);
    }
}

}  // namespace nembra
