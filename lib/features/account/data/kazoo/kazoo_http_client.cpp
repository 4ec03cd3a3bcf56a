/*
 * Sends one HTTP call and sorts its outcome into an answer or a typed failure. Deadlines and a
 * body reader are attached to the reply before it is awaited. Afterwards the checks run in a fixed
 * order: body over its limit, expired deadline, no status, refused status, answer. Each of these
 * exits reports to the interceptor once before it throws or returns.
 */
#include "lib/features/account/data/kazoo/kazoo_http_client.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

#include "lib/core/network/http_body_reader.h"
#include "lib/core/network/http_deadlines.h"
#include "lib/core/network/http_transport_failure.h"
#include "lib/core/network/verifying_tls.h"
#include "lib/core/time/clock.h"
#include "lib/core/time/timer_source.h"
#include "lib/features/account/domain/kazoo_api_exception.h"

namespace nembra {

namespace {

// The awaiting coroutine can be resumed from inside the reply's own finished signal. Deleting the
// reply at once would destroy an object that is still emitting, so deletion waits for the event
// loop.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// A queue request is bounded as a whole, and its sending and receiving by the same limit.
HttpTimeouts timeoutsOf(const KazooTimeouts& timeouts, bool queueBound) {
    // The connect limit stays the ordinary one, and its expiry is a transport failure even for a
    // queue request.
    if (queueBound) {
        return {.connect = timeouts.connect,
                .send = timeouts.queue,
                .receive = timeouts.queue,
                .overall = timeouts.queue};
    }
    return {.connect = timeouts.connect,
            .send = timeouts.send,
            .receive = timeouts.receive,
            .overall = timeouts.overall};
}

// Qt's own errors, sorted into the kinds the client tells apart.
HttpFailureKind kindOf(const QNetworkReply& reply) {
    // Asked only for a reply without a status, so the errors Qt derives from statuses such as 404
    // do not come here.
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
            // Qt numbers its proxy errors in one block from 101 to 199. ProxyTimeoutError, 104,
            // therefore counts as a connection error and not as a time-out.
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
    // An empty token sends no header at all rather than an empty one.
    if (!token.isEmpty()) {
        headers.emplaceBack(QByteArrayLiteral("X-Auth-Token"), token.toUtf8());
    }
    headers.emplaceBack(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    headers.emplaceBack(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    return headers;
}

// The timer source is kept by reference and must outlive the client. The extra authorities are
// read only here, so a changed list needs a new client.
KazooHttpClient::KazooHttpClient(const QString& serviceTag,
                                 const QList<QSslCertificate>& extraAuthorities,
                                 KazooTimeouts timeouts, AppLog& log, Clock& clock,
                                 TimerSource& timers)
    : interceptor_(serviceTag, log, clock),
      tls_(verifyingTls(extraAuthorities)),
      timeouts_(timeouts),
      timers_(timers) {}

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
    // A call without a body and one with an empty body take different overloads. From here the
    // pointer owns the reply, so every later throw releases it.
    ReplyPointer reply(call.body ? manager_.sendCustomRequest(request, call.method, *call.body)
                                 : manager_.sendCustomRequest(request, call.method));
    interceptor_.onRequest(reply.get());
    // The deadlines and the reader are set up before the wait so that they cover the whole
    // transfer. Declared after the reply, they are destroyed before it, while their pointer is
    // still valid.
    const HttpDeadlines deadlines(reply.get(), timers_, timeoutsOf(timeouts_, call.queueBound));
    HttpBodyReader reader(reply.get(), call.bodyLimit);

    co_await reply.get();
    // Noted before any check can throw, so a large answer that ends as a failure counts too.
    if (reader.wasLarge()) {
        memoryRelease_.noteLargeAnswer();
    }

    const std::optional<int> status = statusOf(*reply);
    if (reader.overLimit()) {
        // The connection may still hold what the server sent past the limit; it goes with it.
        manager_.clearConnectionCache();
        interceptor_.onError(reply.get(), HttpFailureKind::badResponse);
        throw HttpTransportFailure(HttpFailureKind::badResponse);
    }
    // A time-out halfway through the body leaves a status such as 200 in place, so this comes
    // before the status is used. The reply must also have been cancelled: one that finished by
    // itself keeps its outcome even if a deadline has run out.
    if (const auto timedOut = deadlines.failureKind();
        timedOut && reply->error() == QNetworkReply::OperationCanceledError) {
        interceptor_.onError(reply.get(), *timedOut);
        if (call.queueBound && deadlines.expired() == HttpDeadlines::Expiry::overall) {
            throw KazooApiException::queueTimedOut();
        }
        throw HttpTransportFailure(*timedOut);
    }
    if (!status) {
        const HttpFailureKind kind = kindOf(*reply);
        interceptor_.onError(reply.get(), kind);
        throw HttpTransportFailure(kind);
    }
    // Taken before the status check because a refused status carries the body to the caller as
    // well.
    QByteArray body = reader.take();
    // Redirects are not followed, so a 302 ends here as a bad response unless the call accepts
    // every status.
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
