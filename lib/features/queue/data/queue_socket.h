#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace nembra {

// One connection to the queue event WebSocket. Authentication travels inside the messages, so
// the socket itself knows no token.
class QueueSocket {
public:
    // What arrives on the socket. A handler may destroy the socket it was called from.
    struct Listener {
        std::function<void(const QString&)> text;
        std::function<void(const QByteArray&)> bytes;
        std::function<void(const QString&)> error;
        std::function<void()> ended;
    };

    virtual ~QueueSocket() = default;

    // Replaces the listener; an empty one stops listening.
    virtual void listen(Listener listener) = 0;
    // One text frame.
    virtual void send(const QString& text) = 0;
    // Starts closing and returns at once.
    virtual void close() = 0;
};

// Opens a socket to the endpoint; fails with std::runtime_error when the connection or its TLS
// handshake fails.
using QueueSocketFactory = std::function<QCoro::Task<std::unique_ptr<QueueSocket>>(QUrl)>;

}  // namespace nembra
