/*
 * Draws an SVG resource and recolours it, taking both the colour and the path from the image id.
 */
#include "lib/core/ui/tinted_image_provider.h"

#include <QColor>
#include <QPainter>
#include <QSvgRenderer>

namespace nembra {

QImage TintedImageProvider::requestImage(const QString& id, QSize* size,
                                         const QSize& requestedSize) {
    // Only the first slash separates: "ff8800/a/b.svg" gives #ff8800 and ":/a/b.svg".
    const qsizetype slash = id.indexOf(u'/');
    const QColor color(QStringLiteral("#") + id.left(slash));
    QSvgRenderer renderer(QStringLiteral(":/") + id.mid(slash + 1));
    if (!renderer.isValid() || !color.isValid()) {
        return {};
    }
    QSize target = renderer.defaultSize();
    if (requestedSize.isValid()) {
        // The proportions are kept: a 48x24 image requested at 100x40 becomes 80x40.
        target.scale(requestedSize, Qt::KeepAspectRatio);
    }
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // SourceIn keeps the drawing's coverage as alpha and replaces its colours, so smooth edges
    // survive.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    if (size != nullptr) {
        *size = target;
    }
    return image;
}

}  // namespace nembra
