#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

#include "lib/core/diagnostics/diagnostic_http_interceptor.h"
#include "lib/core/network/http_memory_release.h"
#include "lib/features/account/data/kazoo/kazoo_api_settings.h"

namespace nembra {

class AppLog;
class Clock;
class TimerSource;

// The most an answer may carry. A JSON resource, a large account's directory page included, is
// well under a megabyte; a voicemail recording of several minutes a few megabytes.
inline constexpr qint64 kJsonBodyLimit = 8 * 1024 * 1024;
inline constexpr qint64 kAudioBodyLimit = 32 * 1024 * 1024;

struct HttpCall {
    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    // A queue request: bounded as a whole, and a run-over is the queue time-out.
    bool queueBound = false;
    // Every status is an answer; without it a status outside 200 to 299 is a failure.
    bool acceptEveryStatus = false;
    // A longer answer is given up as it arrives and fails as a bad response.
    qint64 bodyLimit = kJsonBodyLimit;
};

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// "Accept" and "Content-Type" for JSON, after "X-Auth-Token" when a token is given.
HttpHeaders jsonRequestHeaders(const QString& token = {});

struct HttpAnswer {
    int status = 0;
    QByteArray body;
    std::optional<QString> contentType;
};

// The REST client's HTTP connection: one access manager, the connect, send and receive
// time-outs and the overall one (a server that trickles its answer cannot hold a request for
// ever), the body limit of each call, the logging interceptor, and certificate checks that trust
// the system's authorities plus the deployment's extra ones. Failures are HttpTransportFailure; a
// queue request that runs over its bound fails with the queue time-out KazooApiException.
class KazooHttpClient {
public:
    KazooHttpClient(const QString& serviceTag, const QList<QSslCertificate>& extraAuthorities,
                    KazooTimeouts timeouts, AppLog& log, Clock& clock, TimerSource& timers);
    ~KazooHttpClient();

    [[nodiscard]] QCoro::Task<HttpAnswer> send(HttpCall call);

private:
    QNetworkAccessManager manager_;
    DiagnosticHttpInterceptor interceptor_;
    QSslConfiguration tls_;
    KazooTimeouts timeouts_;
    TimerSource& timers_;
    HttpMemoryRelease memoryRelease_{timers_};
};

}  // namespace nembra
