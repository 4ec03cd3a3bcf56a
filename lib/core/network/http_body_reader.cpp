#include "lib/core/network/http_body_reader.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>

namespace nembra {
namespace {

// How much Qt's network thread may buffer ahead of the reader.
constexpr qint64 kSliceBytes = 256 * 1024;

}  // namespace

HttpBodyReader::HttpBodyReader(QNetworkReply* reply, qint64 limit) : reply_(reply), limit_(limit) {
    reply->setReadBufferSize(std::min(limit + 1, kSliceBytes));
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &context_,
                     [this] { checkAnnouncedLength(); });
    QObject::connect(reply, &QNetworkReply::readyRead, &context_, [this] { readSlice(); });
}

QByteArray HttpBodyReader::take() {
    readSlice();
    return overLimit_ ? QByteArray() : std::move(body_);
}

void HttpBodyReader::checkAnnouncedLength() {
    const QVariant length =
        reply_ ? reply_->header(QNetworkRequest::ContentLengthHeader) : QVariant();
    if (length.isValid() && length.toLongLong() > limit_) {
        giveUp();
    }
}

void HttpBodyReader::readSlice() {
    if (!reply_ || overLimit_) {
        return;
    }
    // What is buffered is at most one slice: the body never runs more than that past the limit.
    body_ += reply_->readAll();
    received_ = std::max(received_, body_.size());
    if (body_.size() > limit_) {
        giveUp();
    }
}

void HttpBodyReader::giveUp() {
    if (overLimit_) {
        return;
    }
    overLimit_ = true;
    body_ = QByteArray();
    // Aborting finishes the reply at once, inside Qt's own signal; abort from the loop instead.
    if (QNetworkReply* reply = reply_.data()) {
        QMetaObject::invokeMethod(
            reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
    }
}

}  // namespace nembra
