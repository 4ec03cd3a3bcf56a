/*
 * Answers an image request asynchronously by passing it between two threads. The request creates a
 * response and queues a load on the scope's thread; the photo source's answer is queued back to
 * the response, which decodes the bytes, cuts them to a circle and signals that it is done.
 * Guarded pointers travel with both steps, because the response or the scope may be destroyed
 * while the load is under way.
 */
#include "lib/core/ui/avatar_image_provider.h"

#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QQuickTextureFactory>
#include <QUrl>
#include <algorithm>

namespace nembra {
namespace {

class AvatarImageResponse final : public QQuickImageResponse {
public:
    explicit AvatarImageResponse(QSize requestedSize) : requestedSize_(requestedSize) {}

    // Signals the end in every case, with or without a usable photo, because the Qt Quick engine
    // waits for this signal before it asks for the texture.
    void finish(const std::optional<QByteArray>& bytes) {
        if (bytes) {
            const QImage photo = QImage::fromData(*bytes);
            if (!photo.isNull()) {
                image_ = circular(photo);
            }
        }
        Q_EMIT finished();
    }

    // No photo is an ordinary answer, not an error to report: the Image stays without content
    // and the avatar keeps its initials.
    QQuickTextureFactory* textureFactory() const override {
        return image_.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(image_);
    }

private:
    // The photo scaled to fill a square, clipped to the circle inside it.
    QImage circular(const QImage& photo) const {
        // Only the requested width counts, raised to at least 1; the height is ignored. Without a
        // valid size the photo's shorter edge is used, so 640x480 gives a side of 480.
        const int side = requestedSize_.isValid() ? std::max(requestedSize_.width(), 1)
                                                  : std::min(photo.width(), photo.height());
        // Expanding makes the shorter edge match the side, so the circle has no empty bands:
        // 640x480 at side 48 becomes 64x48.
        const QImage filled =
            photo.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        QImage result(side, side, QImage::Format_ARGB32_Premultiplied);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, side, side));
        painter.setClipPath(circle);
        // Centres the overhang: a 64 wide photo on a side of 48 starts at x = -8 and loses 8
        // pixels left and right.
        painter.drawImage(QPointF((side - filled.width()) / 2.0, (side - filled.height()) / 2.0),
                          filled);
        return result;
    }

    QSize requestedSize_;
    QImage image_;
};

// "<revision>/<percent-encoded reference>" → the reference.
QString referenceOf(const QString& id) {
    // Only the first slash separates the revision: "3/user%3A42" gives "user:42". Without a slash
    // the index is -1, so the whole id is decoded.
    const qsizetype slash = id.indexOf(u'/');
    return QUrl::fromPercentEncoding(id.mid(slash + 1).toLatin1());
}

}  // namespace

QQuickImageResponse* AvatarImageProvider::requestImageResponse(const QString& id,
                                                               const QSize& requestedSize) {
    auto* response = new AvatarImageResponse(requestedSize);
    QPointer<AvatarImageResponse> guard(response);
    const QString reference = referenceOf(id);
    const QPointer<SpAvatarScope> scope = scope_;
    // The photo source lives on the GUI thread; the answer goes back to the response's thread.
    QMetaObject::invokeMethod(
        scope ? static_cast<QObject*>(scope.data()) : response,
        [scope, reference, guard] {
            auto finish = [guard](std::optional<QByteArray> bytes) {
                if (!guard) {
                    return;
                }
                // Queued even if the source answers at once, so that the image is written and the
                // signal sent on the response's own thread.
                QMetaObject::invokeMethod(
                    guard.data(),
                    [guard, bytes] {
                        if (guard) {
                            guard->finish(bytes);
                        }
                    },
                    Qt::QueuedConnection);
            };
            if (!scope || scope->source() == nullptr) {
                finish(std::nullopt);
                return;
            }
            scope->source()->loadImage(reference, finish);
        },
        Qt::QueuedConnection);
    return response;
}

}  // namespace nembra
