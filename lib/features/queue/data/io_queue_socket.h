#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <memory>

#include "lib/features/queue/data/queue_socket.h"

class QWebSocket;

namespace nembra {

// The queue socket over QWebSocket: TLS that checks the server's chain and host name against the
// system's authorities plus the deployment's extra ones, no sub-protocol, no extra headers.
// A queue event is a few hundred bytes: a frame or message above kMaxMessageBytes is refused
// unread and ends the connection.
class IoQueueSocket final : public QueueSocket {
public:
    static constexpr quint64 kMaxMessageBytes = 1024 * 1024;

    ~IoQueueSocket() override;

    [[nodiscard]] static QCoro::Task<std::unique_ptr<QueueSocket>> connect(
        QUrl endpoint, QList<QSslCertificate> extraAuthorities);
    static QueueSocketFactory factory(QList<QSslCertificate> extraAuthorities);

    void listen(Listener listener) override;
    void send(const QString& text) override;
    void close() override;

private:
    explicit IoQueueSocket(std::unique_ptr<QWebSocket> socket);
    void wire();

    std::unique_ptr<QWebSocket> socket_;
    // Receives the socket's signals; it goes before the socket does.
    std::unique_ptr<QObject> context_;
    Listener listener_;
};

}  // namespace nembra
