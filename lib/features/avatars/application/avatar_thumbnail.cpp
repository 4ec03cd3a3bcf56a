/*
 * Checks a photo's bytes and turns them into a small PNG, with the cheapest checks first.
 * avatarThumbnail() looks at length and signature, then thumbnailOf() reads the header, limits the
 * pixel count and decodes at the size avatarThumbnailSize() gives. Refusals with their own
 * sentence leave unchanged, while codec failures are logged and replaced by one general sentence.
 */
#include "lib/features/avatars/application/avatar_thumbnail.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/avatars/domain/avatar_exception.h"

namespace nembra {

namespace {

const QString kInvalid = QStringLiteral("Choose a valid PNG photo smaller than 5 MB.");
const QString kTooManyPixels = QStringLiteral("Choose a photo with no more than 16 megapixels.");
const QString kNotEncoded = QStringLiteral("This PNG photo could not be opened.");
const QString kDamaged =
    QStringLiteral("This PNG photo could not be opened. Choose another image.");

constexpr qsizetype kSmallest = 24;
constexpr qsizetype kLargest = 5 * 1024 * 1024;
constexpr qint64 kMaxPixels = 16'777'216;
constexpr int kTarget = 256;
const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);

// A codec failure that is not one of the user's own mistakes.
class CodecFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The lower bound keeps a very narrow photo from losing a side: 5000 x 5 has factor 0.0512, so 5
// becomes 0.256, rounds to 0 and is raised to 1.
int scaled(int side, double factor) {
    const long rounded = std::lround(side * factor);  // halves away from zero
    return static_cast<int>(std::clamp<long>(rounded, 1, kTarget));
}

QByteArray thumbnailOf(const QByteArray& bytes) {
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input, "png");
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        throw CodecFailure("the PNG header cannot be read: " + reader.errorString().toStdString());
    }
    // The product is taken in 64 bits because two large int sides could overflow. Exactly 4096 x
    // 4096 still passes.
    if (qint64(size.width()) * size.height() > kMaxPixels) {
        throw AvatarException(kTooManyPixels);
    }
    reader.setScaledSize(avatarThumbnailSize(size));
    const QImage frame = reader.read();
    if (frame.isNull()) {
        throw CodecFailure("the PNG cannot be decoded: " + reader.errorString().toStdString());
    }
    QByteArray encoded;
    QBuffer output(&encoded);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "png");
    if (!writer.write(frame) || encoded.isEmpty()) {
        throw AvatarException(kNotEncoded);
    }
    return encoded;
}

}  // namespace

// 4000 x 3000 gives factor 0.064 and so 256 x 192; 200 x 100 gives 1.28 and is returned as it is.
// The longer side must not be zero, which thumbnailOf() ensures by rejecting empty sizes first.
QSize avatarThumbnailSize(QSize source) {
    const double factor = double(kTarget) / std::max(source.width(), source.height());
    if (factor >= 1) {
        return source;
    }
    return {scaled(source.width(), factor), scaled(source.height(), factor)};
}

QByteArray avatarThumbnail(const QByteArray& bytes, AppLog& log) {
    if (bytes.size() < kSmallest || bytes.size() > kLargest || !bytes.startsWith(kSignature)) {
        throw AvatarException(kInvalid);
    }
    try {
        return thumbnailOf(bytes);
    } catch (const AvatarException&) {
        // AvatarException is itself a std::exception, so it has to be caught first; otherwise the
        // pixel-limit sentence would be replaced by kDamaged.
        throw;
    } catch (const std::exception& failure) {
        log.write(LogSeverity::warning, LogSource::avatars, QStringLiteral("Operation failed"),
                  {.error = failure, .operation = QStringLiteral("avatar_image.initialize")});
        throw AvatarException(kDamaged);
    }
}

}  // namespace nembra
