/*
 * A failed reply is sorted into one of a few kinds for the log. `httpFailureKindOf` tests from the
 * specific to the general: time-out, cancellation and TLS errors first, then whether an HTTP
 * status arrived, and last the connection errors. The order matters, since one reply can fit
 * several tests. Nothing is stored; the caller supplies the elapsed time.
 */
#include "lib/core/diagnostics/http_failure_kind.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <chrono>

namespace nembra {

namespace {

// The request's own value wins; 0 means it set none, and the manager's default applies. If that is
// 0 too, the reply has no transfer time-out.
std::chrono::milliseconds transferTimeout(const QNetworkReply& reply) {
    int timeout = reply.request().transferTimeout();
    if (timeout == 0 && reply.manager() != nullptr) {
        timeout = reply.manager()->transferTimeout();
    }
    return std::chrono::milliseconds(timeout);
}

bool isConnectionFailure(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
        case QNetworkReply::TooManyRedirectsError:
        case QNetworkReply::InsecureRedirectError:
        case QNetworkReply::UnknownNetworkError:
            return true;
        // Qt numbers the proxy errors as one consecutive block, which the range test relies on;
        // errors outside it, such as the content errors, give false.
        default:
            // The proxy errors.
            return error >= QNetworkReply::ProxyConnectionRefusedError &&
                   error <= QNetworkReply::UnknownProxyError;
    }
}

}  // namespace

QString httpFailureKindName(HttpFailureKind kind) {
    switch (kind) {
        case HttpFailureKind::connectionTimeout:
            return QStringLiteral("connectionTimeout");
        case HttpFailureKind::sendTimeout:
            return QStringLiteral("sendTimeout");
        case HttpFailureKind::receiveTimeout:
            return QStringLiteral("receiveTimeout");
        case HttpFailureKind::badCertificate:
            return QStringLiteral("badCertificate");
        case HttpFailureKind::badResponse:
            return QStringLiteral("badResponse");
        case HttpFailureKind::cancel:
            return QStringLiteral("cancel");
        case HttpFailureKind::connectionError:
            return QStringLiteral("connectionError");
        case HttpFailureKind::unknown:
            return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

HttpFailureKind httpFailureKindOf(const QNetworkReply& reply, std::chrono::milliseconds elapsed) {
    const auto error = reply.error();
    switch (error) {
        case QNetworkReply::TimeoutError:
            return HttpFailureKind::connectionTimeout;
        case QNetworkReply::OperationCanceledError: {
            // With a time-out of 30000 ms, a cancellation at 30020 ms is a `receiveTimeout` and
            // one at 4000 ms a `cancel`; without a time-out it is a `cancel` whatever the elapsed
            // time.
            const auto timeout = transferTimeout(reply);
            return timeout.count() > 0 && elapsed >= timeout ? HttpFailureKind::receiveTimeout
                                                             : HttpFailureKind::cancel;
        }
        case QNetworkReply::SslHandshakeFailedError:
            return HttpFailureKind::badCertificate;
        default:
            break;
    }
    // A status wins over the error code: a connection closed after the status arrived counts as
    // `badResponse`, not `connectionError`.
    if (reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() ||
        error == QNetworkReply::ProtocolFailure) {
        return HttpFailureKind::badResponse;
    }
    return isConnectionFailure(error) ? HttpFailureKind::connectionError : HttpFailureKind::unknown;
}

}  // namespace nembra
