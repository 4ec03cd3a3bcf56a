#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace nembra {

// A chosen file read as a stream of byte chunks.
class PhotoFileStream {
public:
    virtual ~PhotoFileStream() = default;
    // The next chunk, or none at the end; throws when the file cannot be read.
    [[nodiscard]] virtual QCoro::Task<std::optional<QByteArray>> nextChunk() = 0;
    virtual void cancel() = 0;
};

// What the open-file dialog accepts: one type group and the confirm button's text.
struct PhotoFileFilter {
    QString label;
    QStringList typeIdentifiers;
    QStringList extensions;
    QString confirmText;
};

struct PickedPhotoFile {
    QString path;
    qint64 length = 0;
    std::unique_ptr<PhotoFileStream> stream;
};

// The platform's open-file dialog for a single file.
class PhotoFilePicker {
public:
    virtual ~PhotoFilePicker() = default;
    // None when the dialog is cancelled.
    [[nodiscard]] virtual QCoro::Task<std::optional<PickedPhotoFile>> pickFile(
        PhotoFileFilter filter) = 0;
};

}  // namespace nembra
