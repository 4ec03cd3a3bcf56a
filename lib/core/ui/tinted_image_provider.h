#pragma once

#include <QQuickImageProvider>

namespace nembra {

// Serves "image://tinted/<hex colour>/<resource path>": a single-colour vector image drawn at
// the requested size in the given colour, so that a logo follows the palette's text colour.
class TintedImageProvider final : public QQuickImageProvider {
public:
    TintedImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    static constexpr auto kProviderId = "tinted";
};

}  // namespace nembra
