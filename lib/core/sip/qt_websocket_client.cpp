/*
 * Runs one WebSocket from handshake to close and passes its events to the callbacks given to
 * connect. Messages go from the socket's signals into an inbox, which a zero timer empties in
 * batches, while an end or a socket error first empties the inbox so that order is kept. The flags
 * open_, failed_ and closed_ decide what may still be sent or reported. A callback may close or
 * even destroy the client, so code that goes on after one checks the lifetime guard before it
 * touches a member, then the flags.
 */
#include "lib/core/sip/qt_websocket_client.h"

#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QUrl>
#include <QWebSocketHandshakeOptions>

namespace nembra {
namespace {

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// The length is passed along because a string_view need not end in a null character.
QString qtText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What a failed certificate check means for the user, beside Qt's own text.
QString certificateProblem(const QSslError& error) {
    switch (error.error()) {
        case QSslError::HostNameMismatch:
            return QStringLiteral("the certificate is for another host name");
        case QSslError::CertificateExpired:
            return QStringLiteral("the certificate has expired");
        case QSslError::CertificateNotYetValid:
            return QStringLiteral("the certificate is not valid yet");
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::CertificateUntrusted:
        case QSslError::InvalidCaCertificate:
            return QStringLiteral("the certificate is from an untrusted authority");
        case QSslError::CertificateRevoked:
            return QStringLiteral("the certificate has been revoked");
        default:
            return QStringLiteral("the certificate could not be verified");
    }
}

// "TLS certificate rejected: <what it means> (<Qt's texts>)".
QString certificateFailure(const QList<QSslError>& errors) {
    QStringList problems;
    QStringList texts;
    for (const QSslError& error : errors) {
        const QString problem = certificateProblem(error);
        // Several errors can share one meaning: an unknown issuer and an unverifiable first
        // certificate both give "untrusted authority", which is then named once, while both of
        // Qt's texts are kept.
        if (!problems.contains(problem)) {
            problems.append(problem);
        }
        texts.append(error.errorString());
    }
    return qtText(ortane::kCertificateRejected) + QStringLiteral(": ") +
           problems.join(QLatin1String(", ")) + QStringLiteral(" (") +
           texts.join(QLatin1String("; ")) + QStringLiteral(")");
}

}  // namespace

QtWebSocketClient::QtWebSocketClient(ortane::EventLoop& loop)
    : loop_(loop), context_(std::make_unique<QObject>()), socket_(std::make_unique<QWebSocket>()) {
    // Both limits are needed: a message split into many small frames passes the frame limit and is
    // stopped only by the limit on the whole message.
    socket_->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    socket_->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
}

QtWebSocketClient::~QtWebSocketClient() {
    // Stops the timers whose callbacks hold this; the context goes next, so that no socket signal
    // can reach the object while its members are destroyed.
    close();
    context_.reset();
    // Let the socket finish its close handshake on its own.
    socket_.release()->deleteLater();
}

void QtWebSocketClient::connect(const ortane::WebSocketConnectOptions& options,
                                ortane::WebSocketCallbacks callbacks) {
    callbacks_ = std::move(callbacks);
    wireSignals();
    const QUrl url(qtText(options.url), QUrl::StrictMode);
    if (!url.isValid()) {
        fail("invalid WebSocket URL");
        return;
    }
    // The TLS settings must be on the socket before open() starts the handshake. On false,
    // configureTls has already called fail(), so there is nothing more to report here.
    if (url.scheme() == QLatin1String("wss") && !configureTls(options)) {
        return;
    }

    QNetworkRequest request(url);
    for (const auto& [name, value] : options.extraHeaders) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    if (options.userAgent) {
        request.setHeader(QNetworkRequest::UserAgentHeader, qtText(*options.userAgent));
    }
    // Kept as a member because onConnected compares the server's choice with this list.
    offeredProtocols_.clear();
    for (const auto& protocol : options.subprotocols) {
        offeredProtocols_.append(qtText(protocol));
    }
    QWebSocketHandshakeOptions handshake;
    handshake.setSubprotocols(offeredProtocols_);

    handshakeTimer_ = loop_.startTimer(options.connectionTimeout, false, [this] {
        handshakeTimer_ = 0;
        if (!open_) {
            fail("WebSocket handshake timed out");
        }
    });
    socket_->open(request, handshake);
}

bool QtWebSocketClient::configureTls(const ortane::WebSocketConnectOptions& options) {
    // A copy of the defaults, so the changes below apply to this socket alone.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (options.extraCaBundlePath) {
        // FixedString takes the path literally, so characters such as * or [ in it are not read as
        // a pattern.
        const auto authorities =
            QSslCertificate::fromPath(qtText(*options.extraCaBundlePath), QSsl::Pem,
                                      QSslCertificate::PatternSyntax::FixedString);
        // A bundle that was asked for but gives no certificate ends the attempt here, instead of
        // leaving a less clear verification error later.
        if (authorities.isEmpty()) {
            fail("no certificate authority could be read from the extra CA bundle");
            return false;
        }
        tls.addCaCertificates(authorities);
    }
    socket_->setSslConfiguration(tls);
    return true;
}

void QtWebSocketClient::wireSignals() {
    QWebSocket* socket = socket_.get();
    QObject* context = context_.get();
    QObject::connect(
        socket, &QWebSocket::connected, context, [this] { onConnected(); }, Qt::QueuedConnection);
    QObject::connect(
        socket, &QWebSocket::disconnected, context, [this] { onDisconnected(); },
        Qt::QueuedConnection);
    QObject::connect(
        socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), context,
        [this](QAbstractSocket::SocketError) { onSocketError(); }, Qt::QueuedConnection);
    // Recorded as they happen, so that the queued error report can name them.
    QObject::connect(
        socket, &QWebSocket::sslErrors, context,
        [this](const QList<QSslError>& errors) { lastTlsError_ = certificateFailure(errors); });
    // The message signals are connected directly, unlike the queued disconnected and error
    // signals, so a message is in the inbox before the handler of an end that follows it runs.
    QObject::connect(socket, &QWebSocket::textMessageReceived, context,
                     [this](const QString& message) { receive(utf8(message)); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, context,
                     [this](const QByteArray& message) {
                         receive(std::vector<std::uint8_t>(message.begin(), message.end()));
                     });
}

void QtWebSocketClient::receive(Received message) {
    if (closed_ || failed_ || !open_) {
        return;
    }
    inbox_.push_back(std::move(message));
    memoryRelease_.noteReceived();
    scheduleDelivery();
}

void QtWebSocketClient::scheduleDelivery() {
    // At most one delivery timer is pending; messages that arrive meanwhile join the inbox it will
    // empty.
    if (deliveryTimer_ != 0 || inbox_.empty()) {
        return;
    }
    deliveryTimer_ = loop_.startTimer(std::chrono::milliseconds(0), false, [this] {
        deliveryTimer_ = 0;
        // With 70 messages waiting, three turns deliver 32, 32 and 6; the inbox is then empty and
        // no timer is armed. After false the client is gone, so not even scheduleDelivery may be
        // called.
        if (deliverBatch(kBatch)) {
            scheduleDelivery();
        }
    });
}

bool QtWebSocketClient::deliverBatch(std::size_t limit) {
    // Taken before the first callback, since the guard is a local and can still be read once the
    // client has been destroyed.
    const LifetimeGuard alive = lifetime_.guard();
    for (std::size_t i = 0; i < limit && !inbox_.empty(); ++i) {
        // Tested for each message, because the callback before it may have closed the connection.
        // The result is still true, as the object exists, so callers have to test the flags
        // themselves.
        if (closed_ || failed_ || !open_) {
            inbox_.clear();
            return true;
        }
        Received message = std::move(inbox_.front());
        inbox_.pop_front();
        if (auto* text = std::get_if<std::string>(&message)) {
            if (callbacks_.onText) {
                callbacks_.onText(std::move(*text));
            }
        } else if (callbacks_.onBinary) {
            callbacks_.onBinary(std::move(std::get<std::vector<std::uint8_t>>(message)));
        }
        if (!alive) {
            return false;
        }
    }
    return true;
}

bool QtWebSocketClient::deliverAll() {
    // The pending timer has nothing left to do once the whole inbox is handed over in this call.
    stopTimer(deliveryTimer_);
    return deliverBatch(inbox_.size());
}

void QtWebSocketClient::onConnected() {
    if (closed_ || failed_) {
        return;
    }
    // Stopped before the sub-protocol check, so both outcomes leave no handshake timeout pending.
    stopTimer(handshakeTimer_);
    // RFC 7118: without the agreed sub-protocol the server does not speak SIP to us.
    if (!offeredProtocols_.isEmpty() && !offeredProtocols_.contains(socket_->subprotocol())) {
        fail("the server did not accept the WebSocket sub-protocol " +
             utf8(offeredProtocols_.join(QLatin1String(", "))));
        return;
    }
    open_ = true;
    if (callbacks_.onOpen) {
        callbacks_.onOpen();
    }
}

void QtWebSocketClient::onDisconnected() {
    // The order of the tests matters: when deliverAll() returns false the client is gone and the
    // flags after it are not read. They are tested again because a message callback may have
    // closed or failed the connection.
    if (closed_ || failed_ || !deliverAll() || closed_ || failed_) {
        return;
    }
    const int code = static_cast<int>(socket_->closeCode());
    std::string reason = utf8(socket_->closeReason());
    // Before the connection opened there may be no close reason, so the refused certificate or the
    // socket's error explains the end instead.
    if (!open_ && reason.empty()) {
        reason = utf8(lastTlsError_.isEmpty() ? socket_->errorString() : lastTlsError_);
    }
    // Set before onClose, so that a close() from inside the callback returns at once.
    closed_ = true;
    stopTimer(handshakeTimer_);
    stopTimer(pingTimer_);
    if (callbacks_.onClose) {
        callbacks_.onClose(code, reason);
    }
}

void QtWebSocketClient::onSocketError() {
    if (closed_ || failed_ || !deliverAll() || closed_ || failed_) {
        return;
    }
    // A refused certificate is what went wrong; the socket's own text says only that the
    // handshake failed.
    const std::string description =
        utf8(lastTlsError_.isEmpty() ? socket_->errorString() : lastTlsError_);
    // No flag is set here, so a disconnected signal that follows the error is still reported
    // through onClose.
    if (callbacks_.onError) {
        callbacks_.onError(description);
    }
}

void QtWebSocketClient::fail(const std::string& description) {
    if (closed_ || failed_) {
        return;
    }
    // Set before abort(), so that the signals it causes are ignored and the error below is the one
    // reported.
    failed_ = true;
    stopTimer(handshakeTimer_);
    stopTimer(pingTimer_);
    stopTimer(deliveryTimer_);
    inbox_.clear();
    socket_->abort();
    // Reported on a later turn, never from inside a call, and not once close() has been called.
    loop_.post([this, alive = lifetime_.guard(), description] {
        if (alive && !closed_ && callbacks_.onError) {
            callbacks_.onError(description);
        }
    });
}

std::optional<std::string> QtWebSocketClient::sendText(std::string_view text) {
    if (closed_ || failed_ || !open_) {
        return "the WebSocket is not open";
    }
    const QString message = qtText(text);
    const qint64 written = socket_->sendTextMessage(message);
    // The socket counts UTF-8 bytes while QString counts UTF-16 units: "é" is one unit but two
    // bytes. The message is encoded again, not compared with text, as invalid input bytes were
    // replaced in the conversion and can change the length.
    if (written != message.toUtf8().size()) {
        return "the WebSocket message could not be written: " + utf8(socket_->errorString());
    }
    return std::nullopt;
}

void QtWebSocketClient::setPingInterval(std::optional<std::chrono::milliseconds> interval) {
    // A new interval replaces the old one; none, zero or a negative value just turns the pings
    // off.
    stopTimer(pingTimer_);
    if (!interval || interval->count() <= 0 || closed_) {
        return;
    }
    pingTimer_ = loop_.startTimer(*interval, true, [this] {
        // The interval may be set before the handshake is done; ticks until then send nothing.
        if (open_ && !closed_) {
            socket_->ping();
        }
    });
}

void QtWebSocketClient::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    stopTimer(handshakeTimer_);
    stopTimer(pingTimer_);
    stopTimer(deliveryTimer_);
    inbox_.clear();
    // fail() has already aborted the socket. Setting closed_ above also holds back an error that
    // is posted but not yet reported.
    if (failed_) {
        return;
    }
    if (open_) {
        socket_->close(QWebSocketProtocol::CloseCodeNormal);
    } else {
        socket_->abort();
    }
    open_ = false;
}

void QtWebSocketClient::stopTimer(ortane::TimerId& timer) {
    if (timer != 0) {
        loop_.cancelTimer(timer);
        timer = 0;
    }
}

}  // namespace nembra
