/*
 * Reads HTTP requests off loopback TLS sockets, records them and writes back scripted answers,
 * driven by Qt's event loop. Each accepted socket gets a Connection whose buffer collects bytes
 * until a request is whole; readFrom then cuts it out, appends it to requests_ and hands it to
 * answer. That picks a handler by method and path, or the fallback, and the response's own fields
 * and the holding switch decide whether it is sent now, later, on release or not at all. The port
 * is chosen in listen, so port and baseUrl are useful only after it has succeeded.
 */
#include "support/local_https_server.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>

namespace nembra::testing {

namespace {

// A status outside this list still gets a well-formed status line: 429 goes out as "HTTP/1.1 429
// Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Registration and lookup both build their key here, for example "GET /v2/items", so the method's
// case and the path's percent-encoding must match exactly.
QString handlerKey(const QByteArray& method, const QString& path) {
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

}  // namespace

// Malformed input ends as null too, and indexing a null value gives undefined, so handlers can
// chain lookups such as json()["data"]["action"] without testing each level.
QJsonValue HttpRequest::json() const {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        return document.object();
    }
    if (document.isArray()) {
        return document.array();
    }
    return QJsonValue();
}

// For a handler's own reading only, since routes match the raw path: "/a%2Fb" becomes "/a/b", and
// the encoded slash can no longer be told from a separator.
QString HttpRequest::decodedPath() const {
    return QUrl::fromPercentEncoding(path.toLatin1());
}

HttpResponse HttpResponse::json(int status, const QJsonObject& body) {
    return HttpResponse{.status = status,
                        .body = QJsonDocument(body).toJson(QJsonDocument::Compact),
                        .headers = {{"Content-Type", "application/json"}}};
}

// An empty contentType leaves the Content-Type header out altogether.
HttpResponse HttpResponse::bytes(int status, QByteArray body, const QByteArray& contentType) {
    HttpResponse response{.status = status, .body = std::move(body)};
    if (!contentType.isEmpty()) {
        response.headers.append({"Content-Type", contentType});
    }
    return response;
}

// Held by unique_ptr because the signal lambdas keep its raw address, which must not move when
// connections_ grows. The socket pointer is weak: the socket is deleted separately.
struct LocalHttpsServer::Connection {
    QPointer<QSslSocket> socket;
    QByteArray buffer;
};

LocalHttpsServer::LocalHttpsServer(QSslConfiguration tls)
    : tls_(std::move(tls)), server_(std::make_unique<QSslServer>()) {
    fallback_ = [](const HttpRequest&) { return HttpResponse{.status = 404}; };
    server_->setSslConfiguration(tls_);
    // QSslServer queues a connection once its handshake is done, so accept receives sockets that
    // are already encrypted.
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(),
                     [this] { accept(); });
}

LocalHttpsServer::~LocalHttpsServer() {
    for (const auto& connection : connections_) {
        if (connection->socket) {
            // Cut off first, because abort can emit disconnected, and that lambda erases from
            // connections_ while this loop is walking it.
            connection->socket->disconnect(server_.get());
            connection->socket->abort();
        }
    }
}

bool LocalHttpsServer::listen() {
    // Port 0 makes the system pick a free one, so several servers can run side by side.
    return server_->listen(QHostAddress::LocalHost, 0);
}

quint16 LocalHttpsServer::port() const {
    return server_->serverPort();
}

QUrl LocalHttpsServer::baseUrl() const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port()));
}

void LocalHttpsServer::on(const QByteArray& method, const QString& path, Handler handler) {
    if (handler) {
        handlers_.insert(handlerKey(method, path), std::move(handler));
    } else {
        handlers_.remove(handlerKey(method, path));
    }
}

// An empty handler has no special meaning here, unlike in on: answer calls whatever is stored.
void LocalHttpsServer::setFallback(Handler handler) {
    fallback_ = std::move(handler);
}

// Turning holding off sends nothing by itself. Answers already held wait for releaseHeld, while
// new ones go out directly.
void LocalHttpsServer::holdResponses(bool hold) {
    holding_ = hold;
}

void LocalHttpsServer::releaseHeld() {
    // The list is swapped out first, so the loop walks entries nothing else can change. Holding
    // stays in force, and later answers collect in a fresh list.
    auto held = std::exchange(held_, {});
    for (auto& [socket, response] : held) {
        // The pointer is null when the socket was destroyed while its answer waited; that answer
        // is dropped.
        if (socket != nullptr) {
            send(socket, response);
        }
    }
}

int LocalHttpsServer::heldCount() const {
    // An answer whose socket has since gone still counts until the next release.
    return static_cast<int>(held_.size());
}

QList<HttpRequest> LocalHttpsServer::requestsTo(const QByteArray& method,
                                                const QString& path) const {
    QList<HttpRequest> found;
    for (const HttpRequest& request : requests_) {
        if (request.method == method && request.path == path) {
            found.append(request);
        }
    }
    return found;
}

void LocalHttpsServer::accept() {
    // One signal may stand for several waiting connections, so the queue is drained.
    while (server_->hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(server_->nextPendingConnection());
        if (socket == nullptr) {
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection* raw = connection.get();
        connections_.push_back(std::move(connection));
        // With server_ as the receiver, the destructor can cut all of a socket's lambdas in one
        // disconnect call.
        QObject::connect(socket, &QIODevice::readyRead, server_.get(),
                         [this, raw] { readFrom(*raw); });
        QObject::connect(socket, &QAbstractSocket::disconnected, server_.get(), [this, raw] {
            if (raw->socket) {
                // Deletion is deferred because this runs inside one of the socket's own signals.
                // The erase below then frees the Connection, so raw must not be used after it.
                raw->socket->deleteLater();
            }
            std::erase_if(connections_, [raw](const auto& each) { return each.get() == raw; });
        });
        // Bytes that arrived before readyRead was connected may raise no further signal, so they
        // are read now.
        readFrom(*raw);
    }
}

void LocalHttpsServer::readFrom(Connection& connection) {
    if (!connection.socket) {
        return;
    }
    connection.buffer += connection.socket->readAll();
    // One read may bring part of a request or several in a row; each pass takes one whole request
    // off the front.
    for (;;) {
        const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        // Splitting at '\n' leaves a '\r' on the lines, which trimmed removes. "GET /a?b=1
        // HTTP/1.1" yields method GET, path "/a" and query b=1.
        const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        HttpRequest request;
        request.method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        const qsizetype queryStart = target.indexOf('?');
        request.path = QString::fromLatin1(queryStart < 0 ? target : target.left(queryStart));
        if (queryStart >= 0) {
            request.query = QUrlQuery(QString::fromLatin1(target.mid(queryStart + 1)));
        }
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) {
                request.headers.insert(line.left(colon).trimmed().toLower(),
                                       line.mid(colon + 1).trimmed());
            }
        }
        // Without the header this is 0, so a plain GET is complete at the blank line.
        const qsizetype length = request.header("content-length").toLongLong();
        const qsizetype bodyStart = headerEnd + 4;
        // The buffer is left as it is and the head is parsed again when more arrives. With the
        // body starting at 44 and a length of 10, 50 buffered bytes wait and 54 go on.
        if (connection.buffer.size() < bodyStart + length) {
            return;
        }
        request.body = connection.buffer.mid(bodyStart, length);
        connection.buffer.remove(0, bodyStart + length);
        // Recorded before the handler runs, so a handler that looks at requests() finds its own
        // request last.
        requests_.append(request);
        answer(connection.socket, request);
        if (!connection.socket) {
            return;
        }
    }
}

// The handler runs at once in every case; only the sending varies. Hanging wins over holding and
// holding over the delay, so a held answer goes out on release without its delay.
void LocalHttpsServer::answer(QSslSocket* socket, const HttpRequest& request) {
    const auto handler = handlers_.constFind(handlerKey(request.method, request.path));
    const HttpResponse response =
        handler != handlers_.constEnd() ? (*handler)(request) : fallback_(request);
    if (response.hang) {
        return;
    }
    if (holding_) {
        held_.emplace_back(socket, response);
        return;
    }
    if (response.delay.count() > 0) {
        // Dropped with the connection when it closes first.
        QTimer::singleShot(response.delay, socket,
                           [this, socket, response] { send(socket, response); });
        return;
    }
    send(socket, response);
}

void LocalHttpsServer::send(QSslSocket* socket, const HttpResponse& response) {
    QByteArray wire = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      reasonPhrase(response.status) + "\r\n";
    if (response.chunked) {
        wire += "Transfer-Encoding: chunked\r\n";
    } else {
        wire += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    wire += "Connection: keep-alive\r\n";
    for (const auto& [name, value] : response.headers) {
        wire += name + ": " + value + "\r\n";
    }
    wire += "\r\n";
    QByteArray body = response.body;
    if (response.chunked) {
        // The chunk size is hexadecimal: a 10-byte body is framed as "a", the body, then the
        // closing "0" chunk.
        body = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
    }
    // This tests whether a value is set, so 0 still trickles, one byte per timer tick.
    if (!response.trickleMs) {
        socket->write(wire + body);
        return;
    }
    socket->write(wire);
    // The body one byte per tick while the socket lives; the timer goes with it.
    auto* timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket,
                     [socket, timer, body, sent = qsizetype(0)]() mutable {
                         // The tick after the last byte stops the timer: a 3-byte body takes three
                         // writing ticks and a fourth to stop. For a chunked answer the framing is
                         // trickled too.
                         if (sent == body.size()) {
                             timer->stop();
                             return;
                         }
                         socket->write(body.mid(sent++, 1));
                     });
    timer->start(*response.trickleMs);
}

}  // namespace nembra::testing
