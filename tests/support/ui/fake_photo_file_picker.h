#pragma once

#include <qcorosignal.h>

#include <QObject>

#include "lib/features/avatars/presentation/photo_file_picker.h"

namespace nembra::testing {

// The open-file dialog answering with `file` (none: cancelled), after `release()` while `hold`
// is set. The stream hands out `bytes` in 64 KiB chunks and counts what it read.
class FakePhotoFilePicker final : public QObject, public PhotoFilePicker {
    Q_OBJECT
public:
    struct File {
        QString path;
        QByteArray bytes;
        // The length the dialog reports; the size of `bytes` when negative.
        qint64 length = -1;
    };

    QCoro::Task<std::optional<PickedPhotoFile>> pickFile(PhotoFileFilter filter) override {
        filters.append(filter.label + "|" + filter.extensions.join(",") + "|" + filter.confirmText);
        if (hold) {
            co_await qCoro(this, &FakePhotoFilePicker::released);
        }
        if (!file) {
            co_return std::nullopt;
        }
        co_return PickedPhotoFile{.path = file->path,
                                  .length = file->length >= 0 ? file->length : file->bytes.size(),
                                  .stream = std::make_unique<Stream>(*this, file->bytes)};
    }
    void release() { Q_EMIT released(); }

    std::optional<File> file;
    bool hold = false;
    QStringList filters;
    qsizetype bytesRead = 0;
    int cancels = 0;

signals:
    void released();

private:
    class Stream final : public PhotoFileStream {
    public:
        Stream(FakePhotoFilePicker& picker, QByteArray bytes)
            : picker_(picker), bytes_(std::move(bytes)) {}
        QCoro::Task<std::optional<QByteArray>> nextChunk() override {
            if (offset_ >= bytes_.size()) {
                co_return std::nullopt;
            }
            const QByteArray chunk = bytes_.mid(offset_, 64 * 1024);
            offset_ += chunk.size();
            picker_.bytesRead += chunk.size();
            co_return chunk;
        }
        void cancel() override { ++picker_.cancels; }

    private:
        FakePhotoFilePicker& picker_;
        QByteArray bytes_;
        qsizetype offset_ = 0;
    };
};

}  // namespace nembra::testing
