/*
 * Opens a QWebSocket inside a coroutine, then relays its signals to a replaceable listener.
 * connect configures the socket, waits until it has connected or failed, and passes an open one to
 * the constructor, which wires the signals. From then on messages, errors and the end of the
 * connection go through notify to listener_. Teardown cuts the signals first and deletes the
 * socket later, because a handler may destroy the object that called it.
 */
#include "lib/features/queue/data/io_queue_socket.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QWebSocket>
#include <stdexcept>

#include "lib/core/async/async_outcome.h"
#include "lib/core/network/verifying_tls.h"

namespace nembra {

namespace {

struct Opened {};

// Settles from the event loop, never inside the socket's own signal, so the waiting coroutine
// can drop the socket's connections as it resumes.
void settleLater(AsyncOutcome<Opened> outcome, std::optional<QString> failure) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [outcome, failure]() mutable {
            if (failure) {
                outcome.fail(std::make_exception_ptr(std::runtime_error(failure->toStdString())));
            } else {
                outcome.resolve({});
            }
        },
        Qt::QueuedConnection);
}

// Calls a copy, so a handler that destroys the socket does not destroy itself mid-call.
template <typename Handler, typename... Args>
void notify(const Handler& handler, const Args&... args) {
    // Handlers are empty until listen is called, so what arrives before that is dropped.
    if (handler) {
        Handler copy = handler;
        copy(args...);
    }
}

}  // namespace

IoQueueSocket::IoQueueSocket(std::unique_ptr<QWebSocket> socket)
    : socket_(std::move(socket)), context_(std::make_unique<QObject>()) {
    wire();
}

IoQueueSocket::~IoQueueSocket() {
    // Destroying the receiver cuts the four connections made in wire, so no lambda holding this
    // can run while the socket waits for its deferred deletion.
    context_.reset();
    // A handler may destroy this object from inside one of the socket's signals.
    socket_.release()->deleteLater();
}

QCoro::Task<std::unique_ptr<QueueSocket>> IoQueueSocket::connect(
    QUrl endpoint, QList<QSslCertificate> extraAuthorities) {
    auto socket = std::make_unique<QWebSocket>();
    // The TLS settings and size limits go in before open, so they already hold for the handshake
    // and the first frames.
    socket->setSslConfiguration(verifyingTls(extraAuthorities));
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    AsyncOutcome<Opened> opened;
    {
        // Receiver of the three temporary connections. Declared after socket, it is destroyed
        // first when co_await throws; on success the end of the block detaches the opening
        // handlers before the socket changes hands.
        QObject waiting;
        QWebSocket* raw = socket.get();
        QObject::connect(raw, &QWebSocket::connected, &waiting,
                         [opened] { settleLater(opened, std::nullopt); });
        QObject::connect(raw, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &waiting,
                         [opened, raw] { settleLater(opened, raw->errorString()); });
        QObject::connect(raw, &QWebSocket::disconnected, &waiting, [opened] {
            settleLater(opened, QStringLiteral("The queue socket closed while opening."));
        });
        raw->open(QNetworkRequest(endpoint));
        co_await opened;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    co_return std::unique_ptr<QueueSocket>(new IoQueueSocket(std::move(socket)));
}

QueueSocketFactory IoQueueSocket::factory(QList<QSslCertificate> extraAuthorities) {
    // The list is captured by value, so the factory can outlive the caller's copy.
    return [extraAuthorities](QUrl endpoint) { return connect(endpoint, extraAuthorities); };
}

void IoQueueSocket::wire() {
    QWebSocket* socket = socket_.get();
    QObject* context = context_.get();
    // None of these lambdas touches a member after notify returns, as the handler may have
    // destroyed this object.
    QObject::connect(socket, &QWebSocket::textMessageReceived, context,
                     [this](const QString& text) { notify(listener_.text, text); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, context,
                     [this](const QByteArray& bytes) { notify(listener_.bytes, bytes); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), context,
                     [this] { notify(listener_.error, socket_->errorString()); });
    QObject::connect(socket, &QWebSocket::disconnected, context,
                     [this] { notify(listener_.ended); });
}

void IoQueueSocket::listen(Listener listener) {
    listener_ = std::move(listener);
}

void IoQueueSocket::send(const QString& text) {
    // A socket that is still connecting or already closing is refused too, not just a closed one.
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        throw std::runtime_error("The queue socket is not open.");
    }
    socket_->sendTextMessage(text);
}

void IoQueueSocket::close() {
    socket_->close();
}

}  // namespace nembra
