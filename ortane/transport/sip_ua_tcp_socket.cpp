/*
 * Checks the address of a plain TCP SIP socket, then runs one SIPUATcpSocketImpl per connection
 * attempt and passes its events on to the owner's onconnect, ondata and ondisconnect. connect()
 * hangs three hooks on the new attempt, and they update connected_ and closed_ before the owner
 * hears of an event. disconnect() reports by itself, because close() on the attempt reports
 * nothing.
 */
#include "ortane/transport/sip_ua_tcp_socket.h"

#include <exception>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/transport/websocket_url.h"

namespace ortane {

// Both address strings are built from host_ and port_, which must stay declared before them: the
// host parameter has already been moved from. Host localhost with port 5060 gives
// sip:localhost:5060;transport=tcp.
SIPUATcpSocket::SIPUATcpSocket(std::string host, int port, TcpSocketSettings settings,
                               EventLoop& loop, TcpClientFactory& clients, Logger& logger)
    : host_(std::move(host)),
      port_(port),
      url_("tcp://" + host_ + ":" + std::to_string(port_)),
      sipUri_("sip:" + host_ + ":" + std::to_string(port_) + ";transport=tcp"),
      settings_(settings),
      loop_(loop),
      clients_(clients),
      logger_(logger) {
    logger_.d("new() [url:" + url_ + "]");
    if (port_ < 1 || port_ > 65535) {
        logger_.e("invalid TCP port: " + std::to_string(port_));
        throw TypeError("Invalid argument: " + host_ + ":" + std::to_string(port_));
    }
    // Plain TCP carries SIP in the clear: allowed only towards this machine, for tests.
    if (host_ != kDefaultHost && !isLoopbackHost(host_)) {
        logger_.e("insecure TCP host refused: " + host_);
        throw TypeError("Invalid argument: " + host_ + ":" + std::to_string(port_));
    }
    logger_.d("SIP URI: " + sipUri_);
}

SIPUATcpSocket::~SIPUATcpSocket() {
    if (tcp_) {
        // The hooks capture a bare this, and an attempt that is just reporting can outlive this
        // object, so they are cleared before the close.
        tcp_->onOpen = nullptr;
        tcp_->onMessage = nullptr;
        tcp_->onClose = nullptr;
        tcp_->close();
    }
}

void SIPUATcpSocket::connect() {
    logger_.d("connect()");
    if (connected_) {
        logger_.d("TCP socket " + url_ + " is already connected");
        return;
    }
    if (isConnecting()) {
        logger_.d("TCP socket " + url_ + " is connecting");
        return;
    }
    if (tcp_) {
        disconnect();
    }
    logger_.d("connecting to " + url_);
    try {
        tcp_ = std::make_shared<SIPUATcpSocketImpl>(TcpConnectOptions{host_, port_}, loop_,
                                                    clients_, logger_);
        tcp_->onOpen = [this] {
            // Only an open connection lifts closed_, so after a disconnect() send() goes on
            // throwing until the next attempt has opened.
            closed_ = false;
            connected_ = true;
            logger_.d("TCP socket " + url_ + " connected");
            if (onconnect) {
                onconnect();
            }
        };
        tcp_->onMessage = [this](const std::string& message) {
            if (ondata) {
                ondata(SocketData(message));
            }
        };
        tcp_->onClose = [this](int code, const std::string& reason) {
            logger_.d("Closed [" + std::to_string(code) + ", " + reason + "]!");
            connected_ = false;
            reportClose(code, reason);
        };
        tcp_->connect();
    } catch (const std::exception& failure) {
        connected_ = false;
        logger_.e("TCP socket " + url_ + " error: " + failure.what());
    }
}

void SIPUATcpSocket::disconnect() {
    logger_.d("disconnect()");
    if (closed_) {
        return;
    }
    // Set before the report, so that a disconnect() called from within ondisconnect returns at
    // once instead of reporting again.
    closed_ = true;
    connected_ = false;
    reportClose(0, "Client send disconnect");
    if (tcp_) {
        tcp_->close();
    }
}

bool SIPUATcpSocket::send(std::string_view message) {
    logger_.d("send()");
    if (closed_ || !tcp_) {
        throw InvalidStateError("transport closed");
    }
    tcp_->send(std::string(message));
    // True means queued, not written; a write that fails later shows up through ondisconnect.
    return true;
}

void SIPUATcpSocket::reportClose(int code, const std::string& reason) {
    logger_.d("TCP socket " + url_ + " closed");
    if (ondisconnect) {
        // Code 0 covers both disconnect() and an end by the peer; only the reason tells them
        // apart.
        ondisconnect(*this, false, code, reason);
    }
}

}  // namespace ortane
