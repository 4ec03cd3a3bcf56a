#pragma once

#include <QString>
#include <chrono>

class QNetworkReply;

namespace nembra {

// The kinds of HTTP failure the troubleshooting log tells apart; their names are the texts of
// the log lines.
enum class HttpFailureKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,
    cancel,
    connectionError,
    unknown,
};

QString httpFailureKindName(HttpFailureKind kind);

// The kind of a finished reply's failure. Qt reports a transfer time-out as a cancellation; a
// cancellation that comes at or after the request's transfer time-out counts as a
// receiveTimeout.
HttpFailureKind httpFailureKindOf(const QNetworkReply& reply, std::chrono::milliseconds elapsed);

}  // namespace nembra
