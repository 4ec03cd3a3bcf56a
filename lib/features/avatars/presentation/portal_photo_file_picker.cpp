/*
 * Turns a photo filter into one desktop-portal request and hands back the chosen file as a stream.
 * pickFile builds the request, waits for the chooser, checks that the path is a file and opens it,
 * so the returned stream is ready to read. The bytes leave the disk only as nextChunk is called,
 * and the stream holds the file open until it is cancelled or destroyed.
 */
#include "lib/features/avatars/presentation/portal_photo_file_picker.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "lib/core/portal/portal_file_chooser.h"

namespace nembra {
namespace {

// The media types of the type identifiers the panel names.
QString mimeTypeOf(const QString& typeIdentifier) {
    if (typeIdentifier == QLatin1String("public.png")) {
        return QStringLiteral("image/png");
    }
    return {};
}

PortalFileFilter portalFilter(const PhotoFileFilter& filter) {
    PortalFileFilter out{.name = filter.label};
    for (const QString& extension : filter.extensions) {
        out.globs.append(QStringLiteral("*.") + extension);
    }
    // An identifier without a known media type is left out; the filter still has its extension
    // globs, such as *.png for the extension png.
    for (const QString& identifier : filter.typeIdentifiers) {
        if (const QString type = mimeTypeOf(identifier); !type.isEmpty()) {
            out.mimeTypes.append(type);
        }
    }
    return out;
}

class FileChunks final : public PhotoFileStream {
public:
    explicit FileChunks(const QString& path) : file_(path) {
        if (!file_.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("Cannot open the chosen photo: " +
                                     file_.errorString().toStdString());
        }
    }

    // After cancel, and for an empty file, the next call already gives none. An empty read counts
    // as the end only when the file reports no error.
    QCoro::Task<std::optional<QByteArray>> nextChunk() override {
        if (!file_.isOpen() || file_.atEnd()) {
            co_return std::nullopt;
        }
        const QByteArray chunk = file_.read(PortalPhotoFilePicker::kChunkSize);
        if (chunk.isEmpty() && file_.error() != QFileDevice::NoError) {
            throw std::runtime_error("Cannot read the chosen photo: " +
                                     file_.errorString().toStdString());
        }
        co_return chunk.isEmpty() ? std::nullopt : std::optional(chunk);
    }
    void cancel() override { file_.close(); }

private:
    QFile file_;
};

}  // namespace

PortalPhotoFilePicker::PortalPhotoFilePicker(PortalFileChooser& chooser) : chooser_(chooser) {}

QCoro::Task<std::optional<PickedPhotoFile>> PortalPhotoFilePicker::pickFile(
    PhotoFileFilter filter) {
    PortalOpenFileRequest request;
    request.title = filter.label;
    request.acceptLabel = filter.confirmText;
    request.filters.append(portalFilter(filter));
    const std::optional<QString> path = co_await chooser_.openFile(std::move(request));
    if (!path) {
        co_return std::nullopt;
    }
    const QFileInfo info(*path);
    if (!info.isFile()) {
        throw std::runtime_error("The chosen photo is not a file");
    }
    // The stream opens the file here, so a file that cannot be opened fails pickFile itself.
    co_return PickedPhotoFile{
        .path = *path, .length = info.size(), .stream = std::make_unique<FileChunks>(*path)};
}

}  // namespace nembra
