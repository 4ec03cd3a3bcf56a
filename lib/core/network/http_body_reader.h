#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QNetworkReply;

namespace nembra {

// Reads a reply's body as it arrives, a slice at a time, and gives the exchange up once the
// answer announces or brings more than `limit` bytes: whatever a server sends, the program
// holds at most `limit` bytes of it, and the loop never copies a huge body in one go. The
// reply is aborted from the event loop; overLimit() then tells why it ended.
class HttpBodyReader {
public:
    HttpBodyReader(QNetworkReply* reply, qint64 limit);

    HttpBodyReader(const HttpBodyReader&) = delete;
    HttpBodyReader& operator=(const HttpBodyReader&) = delete;

    bool overLimit() const { return overLimit_; }
    // The answer was large enough (or given up) that its buffers are worth handing back to the
    // system once they are freed; see HttpMemoryRelease.
    bool wasLarge() const { return overLimit_ || received_ > kLargeBytes; }
    static constexpr qint64 kLargeBytes = 1024 * 1024;
    // The whole body, once the reply has finished and stayed within the limit.
    QByteArray take();

private:
    void checkAnnouncedLength();
    void readSlice();
    void giveUp();

    QPointer<QNetworkReply> reply_;
    qint64 limit_;
    QByteArray body_;
    qsizetype received_ = 0;
    bool overLimit_ = false;
    QObject context_;  // ends the reply's connections with the reader
};

}  // namespace nembra
