#pragma once

#include <chrono>

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSslServer;
class QSslSocket;

namespace nembra::testing {

// One request as the server received it.
struct HttpRequest {
    QByteArray method;
    QString path;  // as sent, percent-encoding kept
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    // The body as JSON; null when it is not JSON.
    QJsonValue json() const;
    // The path with its percent-encoding undone.
    QString decodedPath() const;
};

// What a handler answers.
struct HttpResponse {
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Never answered: the connection stays open without a byte until the server goes away.
    bool hang = false;
    // The body without a Content-Length, as one chunk of a chunked answer.
    bool chunked = false;
    // The body one byte at a time, this far apart (real time), after the head at once.
    std::optional<int> trickleMs;
    // Sent this long after the request came in (a slow server).
    std::chrono::milliseconds delay{0};

    static HttpResponse json(int status, const QJsonObject& body);
    static HttpResponse json(const QJsonObject& body) { return json(200, body); }
    static HttpResponse bytes(int status, QByteArray body, const QByteArray& contentType);
    static HttpResponse noContent() { return HttpResponse{.status = 204}; }
    static HttpResponse hanging() { return HttpResponse{.hang = true}; }
};

// An HTTPS/1.1 server on 127.0.0.1 and a free port, for tests. Handlers are scripted per method
// and path (the path without the query, percent-encoding kept); a request with no handler gets
// 404. Every request is recorded. Connections are kept alive, so clients may reuse them.
//
// While `holdResponses(true)` is in force the answers are worked out at once but sent only at
// `releaseHeld`, which lets a test gather concurrent requests before any of them is answered.
class LocalHttpsServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit LocalHttpsServer(QSslConfiguration tls);
    ~LocalHttpsServer();

    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

    bool listen();
    quint16 port() const;
    // "https://127.0.0.1:<port>"
    QUrl baseUrl() const;

    // Replaces any handler of the same method and path; an empty handler removes it.
    void on(const QByteArray& method, const QString& path, Handler handler);
    // Answers every request that no handler takes (by default 404 with an empty body).
    void setFallback(Handler handler);

    void holdResponses(bool hold);
    void releaseHeld();
    int heldCount() const;

    const QList<HttpRequest>& requests() const { return requests_; }
    // The requests with this method and path.
    QList<HttpRequest> requestsTo(const QByteArray& method, const QString& path) const;
    void clearRequests() { requests_.clear(); }

private:
    struct Connection;

    void accept();
    void readFrom(Connection& connection);
    void answer(QSslSocket* socket, const HttpRequest& request);
    static void send(QSslSocket* socket, const HttpResponse& response);

    QSslConfiguration tls_;
    std::unique_ptr<QSslServer> server_;
    QHash<QString, Handler> handlers_;  // "<METHOD> <path>"
    Handler fallback_;
    QList<HttpRequest> requests_;
    std::vector<std::unique_ptr<Connection>> connections_;
    bool holding_ = false;
    std::vector<std::pair<QPointer<QSslSocket>, HttpResponse>> held_;
};

}  // namespace nembra::testing
