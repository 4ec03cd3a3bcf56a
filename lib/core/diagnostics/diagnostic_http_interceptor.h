#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

#include "lib/core/diagnostics/http_failure_kind.h"

class QNetworkReply;

namespace nembra {

class AppLog;
class Clock;

// Logs the start, response and failure of every request of one HTTP client under the source
// `network`, tagged with the client's service ("kazoo", "firebase", "conference"). Lines carry
// the method, the status, the elapsed time and an operation label built from the path, where
// every segment outside a fixed set of words shows as ":id"; the query, the headers and the
// bodies never reach the log, so neither do tokens or passwords.
//
// A client either hands each reply to `watch` right after the access manager created it, or
// calls `onRequest` at the start and `onResponse`/`onError` when the reply has finished. What
// the interceptor knows of a request lives only as long as the reply object. Logging never
// changes the reply.
class DiagnosticHttpInterceptor {
public:
    DiagnosticHttpInterceptor(QString service, AppLog& log, Clock& clock);
    ~DiagnosticHttpInterceptor();

    DiagnosticHttpInterceptor(const DiagnosticHttpInterceptor&) = delete;
    DiagnosticHttpInterceptor& operator=(const DiagnosticHttpInterceptor&) = delete;

    // onRequest now, then onResponse or onError when the reply finishes. Call it before the
    // client connects its own handlers, so the log lines come first.
    QNetworkReply* watch(QNetworkReply* reply);

    void onRequest(QNetworkReply* reply);
    void onResponse(QNetworkReply* reply);
    // `kind` overrides what the reply says, for failures the client decides itself (its own
    // time-outs, for example).
    void onError(QNetworkReply* reply, std::optional<HttpFailureKind> kind = std::nullopt);

    // The service tag, " /" and the first 12 path segments, unknown segments as ":id".
    QString operation(const QUrl& url) const;
    // "<service>-<n>" for a request seen starting, while its reply lives.
    std::optional<QString> requestId(const QNetworkReply* reply) const;

    const QString& service() const { return service_; }

private:
    struct Tracked {
        QString id;
        std::chrono::milliseconds startedAt;
    };

    std::chrono::milliseconds elapsed(const QNetworkReply* reply) const;
    void write(bool failed, const QNetworkReply* reply, const QString& message);

    QString service_;
    AppLog& log_;
    Clock& clock_;
    qint64 sequence_ = 0;
    QHash<const QNetworkReply*, Tracked> requests_;
    // Owns the connections to the replies, so none outlives the interceptor.
    QObject context_;
};

// The method of a reply's request as it went on the wire ("GET", "POST", a custom verb...).
QString httpMethodOf(const QNetworkReply& reply);

}  // namespace nembra
