/*
 * Guards one reply with a chain of phase timers. The connect timer starts at once, gives way to
 * the send timer when TLS is up, and then to the receive timer when the request has gone out. An
 * optional overall timer runs beside the chain. The first to expire records its phase and queues
 * the abort, and the owner reads that record afterwards.
 */
#include "lib/core/network/http_deadlines.h"

#include <QMetaObject>
#include <QNetworkReply>

namespace nembra {

HttpDeadlines::HttpDeadlines(QNetworkReply* reply, TimerSource& timers, HttpTimeouts timeouts)
    : reply_(reply), timers_(timers), timeouts_(timeouts) {
    if (timeouts_.overall) {
        overall_ = arm(*timeouts_.overall, Expiry::overall);
    }
    connect_ = arm(timeouts_.connect, Expiry::connect);
    QObject::connect(reply, &QNetworkReply::encrypted, &context_, [this] {
        // Once the request is out, connect_ is empty, so a later signal cannot start the send
        // phase again.
        if (connect_) {
            connect_.reset();
            send_ = arm(timeouts_.send, Expiry::send);
        }
    });
    QObject::connect(reply, &QNetworkReply::requestSent, &context_, [this] {
        // A kept-alive connection skips the encrypted signal, so the connect timer may still be
        // running here.
        connect_.reset();
        send_.reset();
        receive_ = arm(timeouts_.receive, Expiry::receive);
    });
    const auto heard = [this] {
        // Progress counts only after the request has gone out. Each sign of life then starts a
        // full new wait: with a limit of 30 s, data at 29 s moves the expiry to 59 s.
        if (receive_) {
            receive_ = arm(timeouts_.receive, Expiry::receive);
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &context_, heard);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &context_, heard);
}

HttpDeadlines::~HttpDeadlines() = default;

std::optional<HttpFailureKind> HttpDeadlines::failureKind() const {
    switch (expired_) {
        case Expiry::none:
            return std::nullopt;
        case Expiry::connect:
            return HttpFailureKind::connectionTimeout;
        case Expiry::send:
            return HttpFailureKind::sendTimeout;
        // The overall limit has no failure kind of its own; expired() still tells the two apart.
        case Expiry::receive:
        case Expiry::overall:
            return HttpFailureKind::receiveTimeout;
    }
    return std::nullopt;
}

std::unique_ptr<TimerHandle> HttpDeadlines::arm(std::chrono::milliseconds delay, Expiry expiry) {
    return timers_.singleShot(delay, [this, expiry] {
        // The first expiry wins, and a reply that has finished or been destroyed is not marked as
        // timed out.
        if (expired_ == Expiry::none && reply_ && reply_->isRunning()) {
            expired_ = expiry;
            // Aborting finishes the reply at once, and its waiter would then destroy this timer
            // inside its own callback; abort from the event loop instead.
            QNetworkReply* reply = reply_.data();
            QMetaObject::invokeMethod(
                reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
        }
    });
}

}  // namespace nembra
