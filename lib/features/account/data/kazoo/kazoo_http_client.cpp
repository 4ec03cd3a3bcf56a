#include "lib/features/account/data/kazoo/kazoo_http_client.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>

#include "lib/core/network/http_transport_failure.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/account/domain/kazoo_api_exception.h"

namespace nembra {

namespace {

using std::chrono::milliseconds;

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// The time-outs of one reply. Connecting lasts until the TLS session is up (or a kept-alive
// connection took the request); sending until the request has gone out; receiving is the
// longest silence while the answer arrives. The first to run out aborts the reply.
class ReplyDeadlines {
public:
    ReplyDeadlines(QNetworkReply* reply, TimerSource& timers, KazooTimeouts timeouts,
                   bool queueBound)
        : reply_(reply), timers_(timers), timeouts_(timeouts) {
        if (queueBound) {
            timeouts_.send = timeouts_.queue;
            timeouts_.receive = timeouts_.queue;
            whole_ = arm(timeouts_.queue, Expiry::queue);
        }
        connect_ = arm(timeouts_.connect, Expiry::connect);
        QObject::connect(reply, &QNetworkReply::encrypted, &context_, [this] {
            if (connect_) {
                connect_.reset();
                send_ = arm(timeouts_.send, Expiry::send);
            }
        });
        QObject::connect(reply, &QNetworkReply::requestSent, &context_, [this] {
            connect_.reset();
            send_.reset();
            receive_ = arm(timeouts_.receive, Expiry::receive);
        });
        const auto heard = [this] {
            if (receive_) {
                receive_ = arm(timeouts_.receive, Expiry::receive);
            }
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &context_, heard);
        QObject::connect(reply, &QNetworkReply::downloadProgress, &context_, heard);
    }

    enum class Expiry { none, connect, send, receive, queue };

    Expiry expired() const { return expired_; }

private:
    std::unique_ptr<TimerHandle> arm(milliseconds delay, Expiry expiry) {
        return timers_.singleShot(delay, [this, expiry] {
            if (expired_ == Expiry::none && reply_ && reply_->isRunning()) {
                expired_ = expiry;
                // Aborting finishes the reply at once, and its waiter would then destroy this
                // timer inside its own callback; abort from the event loop instead.
                QNetworkReply* reply = reply_.data();
                QMetaObject::invokeMethod(
                    reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
            }
        });
    }

    QPointer<QNetworkReply> reply_;
    TimerSource& timers_;
    KazooTimeouts timeouts_;
    Expiry expired_ = Expiry::none;
    std::unique_ptr<TimerHandle> whole_;
    std::unique_ptr<TimerHandle> connect_;
    std::unique_ptr<TimerHandle> send_;
    std::unique_ptr<TimerHandle> receive_;
    QObject context_;
};

HttpFailureKind kindOf(ReplyDeadlines::Expiry expiry) {
    switch (expiry) {
        case ReplyDeadlines::Expiry::connect:
            return HttpFailureKind::connectionTimeout;
        case ReplyDeadlines::Expiry::send:
            return HttpFailureKind::sendTimeout;
        default:
            return HttpFailureKind::receiveTimeout;
    }
}

// Qt's own errors, sorted into the kinds the client tells apart.
HttpFailureKind kindOf(const QNetworkReply& reply) {
    switch (reply.error()) {
        case QNetworkReply::TimeoutError:
            return HttpFailureKind::connectionTimeout;
        case QNetworkReply::OperationCanceledError:
            return HttpFailureKind::cancel;
        case QNetworkReply::SslHandshakeFailedError:
            return HttpFailureKind::badCertificate;
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
            return HttpFailureKind::connectionError;
        default:
            return reply.error() >= QNetworkReply::ProxyConnectionRefusedError &&
                           reply.error() <= QNetworkReply::UnknownProxyError
                       ? HttpFailureKind::connectionError
                       : HttpFailureKind::unknown;
    }
}

std::optional<int> statusOf(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
}

}  // namespace

HttpHeaders jsonRequestHeaders(const QString& token) {
    HttpHeaders headers;
    if (!token.isEmpty()) {
        headers.emplaceBack(QByteArrayLiteral("X-Auth-Token"), token.toUtf8());
    }
    headers.emplaceBack(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    headers.emplaceBack(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    return headers;
}

KazooHttpClient::KazooHttpClient(const QString& serviceTag,
                                 const QList<QSslCertificate>& extraAuthorities,
                                 KazooTimeouts timeouts, AppLog& log, Clock& clock,
                                 TimerSource& timers)
    : interceptor_(serviceTag, log, clock),
      tls_(QSslConfiguration::defaultConfiguration()),
      timeouts_(timeouts),
      timers_(timers) {
    if (!extraAuthorities.isEmpty()) {
        tls_.addCaCertificates(extraAuthorities);
    }
    tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
}

KazooHttpClient::~KazooHttpClient() = default;

QCoro::Task<HttpAnswer> KazooHttpClient::send(HttpCall call) {
    QNetworkRequest request(call.url);
    request.setSslConfiguration(tls_);
    // A followed redirect would carry the X-Auth-Token header to whatever host it names.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : call.headers) {
        request.setRawHeader(name, value);
    }
    ReplyPointer reply(call.body ? manager_.sendCustomRequest(request, call.method, *call.body)
                                 : manager_.sendCustomRequest(request, call.method));
    interceptor_.onRequest(reply.get());
    ReplyDeadlines deadlines(reply.get(), timers_, timeouts_, call.queueBound);

    co_await reply.get();

    const std::optional<int> status = statusOf(*reply);
    const ReplyDeadlines::Expiry expired = deadlines.expired();
    if (expired != ReplyDeadlines::Expiry::none &&
        reply->error() == QNetworkReply::OperationCanceledError) {
        interceptor_.onError(reply.get(), kindOf(expired));
        if (expired == ReplyDeadlines::Expiry::queue) {
            throw KazooApiException::queueTimedOut();
        }
        throw HttpTransportFailure(kindOf(expired));
    }
    if (!status) {
        const HttpFailureKind kind = kindOf(*reply);
        interceptor_.onError(reply.get(), kind);
        throw HttpTransportFailure(kind);
    }
    QByteArray body = reply->readAll();
    if (!call.acceptEveryStatus && (*status < 200 || *status > 299)) {
        interceptor_.onError(reply.get(), HttpFailureKind::badResponse);
        throw HttpTransportFailure(HttpFailureKind::badResponse, status, std::move(body));
    }
    interceptor_.onResponse(reply.get());
    const QVariant contentType = reply->header(QNetworkRequest::ContentTypeHeader);
    co_return HttpAnswer{
        .status = *status,
        .body = std::move(body),
        .contentType = contentType.isValid() && !contentType.toString().isEmpty()
                           ? std::optional<QString>(contentType.toString())
                           : std::nullopt,
    };
}

}  // namespace nembra
