#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QWebSocket;
class QWebSocketServer;

namespace nembra::testing {

// A queue event service on 127.0.0.1 over TLS, for tests: answers subscribe with the scripted
// status and ping with pong, pushes events to every client, and can drop its connections or
// fall silent. Everything a client sent is recorded.
class FakeQueueEventServer {
public:
    explicit FakeQueueEventServer(QSslConfiguration tls);
    ~FakeQueueEventServer();

    FakeQueueEventServer(const FakeQueueEventServer&) = delete;
    FakeQueueEventServer& operator=(const FakeQueueEventServer&) = delete;

    bool listen();
    // "wss://127.0.0.1:<port>", without a path.
    QUrl endpoint() const;

    // "success" by default.
    QString subscribeStatus = QStringLiteral("success");
    // While silent, nothing is answered.
    bool silent = false;

    int connectionCount() const { return connections_; }
    int openCount() const;
    const QList<QJsonObject>& received() const { return received_; }
    // The sub-protocol header of the last handshake; empty when none was asked for.
    const QByteArray& requestedProtocols() const { return protocols_; }

    void push(const QJsonObject& message);
    // Closes every connection abruptly.
    void drop();

private:
    void accept();
    void answer(QWebSocket* client, const QString& text);

    std::unique_ptr<QWebSocketServer> server_;
    QList<QPointer<QWebSocket>> clients_;
    QList<QJsonObject> received_;
    QByteArray protocols_;
    int connections_ = 0;
};

}  // namespace nembra::testing
