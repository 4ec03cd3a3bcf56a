/*
 * Drives one socket from connect to close and reports the connection, data, end or error through
 * the callbacks given to connect. Three flags hold the state: open_ once connected, ended_ after
 * the peer's end or a failure, closed_ after a local close. They are tested before anything is
 * reported, because a queued signal can arrive after the state has changed. An end or an error is
 * thus reported at most once.
 */
#include "lib/core/sip/qt_tcp_client.h"

namespace nembra {

QtTcpClient::QtTcpClient(ortane::EventLoop& loop)
    : loop_(loop), context_(std::make_unique<QObject>()), socket_(std::make_unique<QTcpSocket>()) {}

QtTcpClient::~QtTcpClient() {
    // close() cancels the timer whose callback holds this, and resetting the context drops the
    // queued signals that hold it too; only then is the socket given up.
    close();
    context_.reset();
    socket_.release()->deleteLater();
}

void QtTcpClient::connect(const ortane::TcpConnectOptions& options,
                          ortane::TcpCallbacks callbacks) {
    callbacks_ = std::move(callbacks);
    wireSignals();
    connectTimer_ = loop_.startTimer(options.connectionTimeout, false, [this] {
        connectTimer_ = 0;
        if (!open_) {
            fail("TCP connection timed out");
        }
    });
    socket_->connectToHost(QString::fromStdString(options.host),
                           static_cast<quint16>(options.port));
}

void QtTcpClient::wireSignals() {
    QTcpSocket* socket = socket_.get();
    QObject* context = context_.get();
    QObject::connect(
        socket, &QTcpSocket::connected, context,
        [this] {
            if (closed_) {
                return;
            }
            if (connectTimer_ != 0) {
                loop_.cancelTimer(connectTimer_);
                connectTimer_ = 0;
            }
            open_ = true;
            if (callbacks_.onConnected) {
                callbacks_.onConnected();
            }
        },
        Qt::QueuedConnection);
    QObject::connect(
        socket, &QTcpSocket::readyRead, context,
        [this] {
            if (closed_ || !open_) {
                return;
            }
            const QByteArray bytes = socket_->readAll();
            // One readAll can take the bytes of several queued readyRead signals; the later ones
            // then find nothing and are skipped.
            if (!bytes.isEmpty() && callbacks_.onData) {
                callbacks_.onData(bytes.toStdString());
            }
        },
        Qt::QueuedConnection);
    QObject::connect(
        socket, &QTcpSocket::disconnected, context,
        [this] {
            if (closed_ || ended_ || !open_) {
                return;
            }
            ended_ = true;
            if (callbacks_.onEnd) {
                callbacks_.onEnd();
            }
        },
        Qt::QueuedConnection);
    QObject::connect(
        socket, &QTcpSocket::errorOccurred, context,
        [this](QAbstractSocket::SocketError error) {
            // The peer's close is reported as the end of the stream.
            if (error == QAbstractSocket::RemoteHostClosedError && open_) {
                return;
            }
            fail(socket_->errorString().toStdString());
        },
        Qt::QueuedConnection);
}

void QtTcpClient::fail(const std::string& description) {
    if (closed_ || ended_) {
        return;
    }
    // Set before abort(), so that a disconnected signal it causes is not reported as onEnd beside
    // the error.
    ended_ = true;
    if (connectTimer_ != 0) {
        loop_.cancelTimer(connectTimer_);
        connectTimer_ = 0;
    }
    socket_->abort();
    if (callbacks_.onError) {
        callbacks_.onError(description);
    }
}

std::optional<std::string> QtTcpClient::write(std::string_view bytes) {
    if (closed_ || ended_ || !open_) {
        return "the TCP connection is not open";
    }
    // The socket buffers the bytes, so success means they were accepted for sending, not that the
    // peer has them.
    const qint64 written = socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (written != static_cast<qint64>(bytes.size())) {
        return "the TCP message could not be written: " + socket_->errorString().toStdString();
    }
    return std::nullopt;
}

void QtTcpClient::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    if (connectTimer_ != 0) {
        loop_.cancelTimer(connectTimer_);
        connectTimer_ = 0;
    }
    // disconnectFromHost() first lets buffered bytes be written; a connection that never opened or
    // has ended is dropped at once.
    if (open_ && !ended_) {
        socket_->disconnectFromHost();
    } else {
        socket_->abort();
    }
    open_ = false;
}

}  // namespace nembra
