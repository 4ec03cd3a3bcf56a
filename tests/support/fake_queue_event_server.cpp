/*
 * Plays the server end of a secure WebSocket for queue events. New sockets are accepted, counted
 * and kept in a list, and each text message goes to answer(), which records it and replies
 * according to its action. push() and drop() act on that list from the test's side. The list holds
 * guarded pointers, since a socket can be deleted while it is still listed.
 */
#include "support/fake_queue_event_server.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QWebSocket>
#include <QWebSocketServer>

namespace nembra::testing {

namespace {

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}  // namespace

FakeQueueEventServer::FakeQueueEventServer(QSslConfiguration tls)
    : server_(std::make_unique<QWebSocketServer>(QStringLiteral("fake-queue"),
                                                 QWebSocketServer::SecureMode)) {
    server_->setSslConfiguration(tls);
    QObject::connect(server_.get(), &QWebSocketServer::newConnection, server_.get(),
                     [this] { accept(); });
}

FakeQueueEventServer::~FakeQueueEventServer() {
    for (const QPointer<QWebSocket>& client : clients_) {
        // The guard is null if the socket was already deleted. The rest are removed here, while
        // the server and the members their callbacks use still exist.
        if (client) {
            client->abort();
            delete client.data();
        }
    }
}

bool FakeQueueEventServer::listen() {
    // Port 0 lets the system choose a free one, so endpoint() has a usable port only after this
    // succeeds.
    return server_->listen(QHostAddress::LocalHost, 0);
}

QUrl FakeQueueEventServer::endpoint() const {
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(server_->serverPort());
    return url;
}

int FakeQueueEventServer::openCount() const {
    int open = 0;
    for (const QPointer<QWebSocket>& client : clients_) {
        // Dropped sockets can remain in the list, so the state decides. connectionCount() differs:
        // it counts every connection ever accepted.
        open += client && client->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    }
    return open;
}

void FakeQueueEventServer::accept() {
    // Takes all waiting sockets, not just one per signal.
    while (QWebSocket* client = server_->nextPendingConnection()) {
        ++connections_;
        protocols_ = client->request().rawHeader("Sec-WebSocket-Protocol");
        clients_.append(client);
        // With the client as context, the callback disappears together with the socket it
        // captured.
        QObject::connect(client, &QWebSocket::textMessageReceived, client,
                         [this, client](const QString& text) { answer(client, text); });
    }
}

void FakeQueueEventServer::answer(QWebSocket* client, const QString& text) {
    // Text that is not a JSON object becomes an empty object; it is still recorded, but matches no
    // action and gets no reply.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    // Recorded before the silence check, so a test can see what was sent while nothing was
    // answered.
    received_.append(message);
    if (silent) {
        return;
    }
    const QString action = message.value(u"action").toString();
    // Kept as a JSON value so that a number or a string goes back in the form it came.
    const QJsonValue id = message.value(u"request_id");
    if (action == u"subscribe") {
        client->sendTextMessage(
            compact({{"action", "reply"}, {"request_id", id}, {"status", subscribeStatus}}));
    } else if (action == u"ping") {
        client->sendTextMessage(compact({{"action", "reply"},
                                         {"request_id", id},
                                         {"data", QJsonObject{{"response", "pong"}}}}));
    }
}

void FakeQueueEventServer::push(const QJsonObject& message) {
    for (const QPointer<QWebSocket>& client : clients_) {
        if (client) {
            client->sendTextMessage(compact(message));
        }
    }
}

void FakeQueueEventServer::drop() {
    for (const QPointer<QWebSocket>& client : clients_) {
        if (client) {
            // Only the connections end. The server keeps listening, so a client may connect again.
            client->abort();
        }
    }
}

}  // namespace nembra::testing
