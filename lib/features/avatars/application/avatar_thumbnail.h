#pragma once

#include <QByteArray>
#include <QSize>

namespace nembra {

class AppLog;

// The one gate every photo passes before it is shown or stored: a PNG of at most 5 MiB and 16
// megapixels becomes a newly encoded PNG of at most 256 pixels on its longer side (never
// enlarged), decoded straight to that size from its first frame. The size, signature and pixel
// count are checked before any pixel is decoded. Fails with AvatarException.
QByteArray avatarThumbnail(const QByteArray& bytes, AppLog& log);

// The size a photo of `source` pixels is shown at.
QSize avatarThumbnailSize(QSize source);

}  // namespace nembra
