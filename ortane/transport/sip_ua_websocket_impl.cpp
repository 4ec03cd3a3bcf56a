/*
 * Runs a WebSocket connection from handshake to close. connect() starts a timer and a platform
 * client, whose callbacks carry the current generation; opened() ends the handshake, and errors,
 * closes and timeouts meet in failed(). close() raises the generation, so whatever was started
 * earlier is ignored when it arrives. The event loop must outlive this object, because dropping a
 * client posts to it.
 */
#include "ortane/transport/sip_ua_websocket_impl.h"

#include "ortane/base/logger.h"

namespace ortane {
namespace {

// Gives the items in brackets for the log: a and b become [a, b], and an empty list becomes [].
std::string joined(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : ", ") + items[i];
    }
    return text + "]";
}

// Header values may hold credentials, so only the names are logged.
std::string headerNames(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::vector<std::string> names;
    for (const auto& header : headers) {
        names.push_back(header.first);
    }
    return joined(names);
}

}  // namespace

// The write callback captures this, which is one reason the class must not be copied: a copied
// chain would write through the original object.
SIPUAWebSocketImpl::SIPUAWebSocketImpl(std::string url, EventLoop& loop,
                                       WebSocketClientFactory& clients, Logger& logger)
    : url_(std::move(url)),
      loop_(loop),
      clients_(clients),
      logger_(logger),
      outgoing_(
          loop, std::chrono::milliseconds{0},
          [this](int generation, const std::string& text) { return write(generation, text); }) {}

SIPUAWebSocketImpl::~SIPUAWebSocketImpl() {
    if (handshakeTimer_ != 0) {
        loop_.cancelTimer(handshakeTimer_);
    }
    discardClient();
}

void SIPUAWebSocketImpl::connect(const std::vector<std::string>& protocols,
                                 const WebSocketSettings& settings) {
    // The client of an earlier attempt is closed and let go before client_ is filled again.
    discardClient();
    const int generation = ++generation_;
    closed_ = false;
    connecting_ = true;
    open_ = false;
    logger_.i("connect " + url_ + ", " + headerNames(settings.extraHeaders) + ", " +
              joined(protocols));

    WebSocketConnectOptions options;
    options.url = url_;
    options.subprotocols = protocols;
    options.extraHeaders = settings.extraHeaders;
    options.userAgent = settings.userAgent;
    options.connectionTimeout = settings.connectionTimeout;
    options.extraCaBundlePath = settings.extraCaBundlePath;

    std::weak_ptr<SIPUAWebSocketImpl> weak = weak_from_this();
    // The client gets the same timeout in its options. Whichever reports first wins: failed()
    // cancels this timer or makes the client's later events stale.
    handshakeTimer_ = loop_.startTimer(settings.connectionTimeout, false, [weak, generation] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // Cleared before failed() runs, so that close() does not cancel a timer that has already
        // fired.
        self->handshakeTimer_ = 0;
        if (self->isCurrent(generation) && self->connecting_) {
            self->failed(500, "WebSocket handshake timed out");
        }
    });

    auto callbacks = callbacksFor(generation);
    auto pingInterval = settings.pingInterval;
    // callbacksFor() leaves onOpen unset; it is added here because it also needs the ping interval
    // from the settings.
    callbacks.onOpen = [weak, generation, pingInterval] {
        if (auto self = weak.lock()) {
            self->opened(generation, pingInterval);
        }
    };
    // client_ is stored before its connect() is called, so a callback made from inside that call
    // finds it in place.
    client_ = clients_.create();
    client_->connect(options, std::move(callbacks));
}

WebSocketCallbacks SIPUAWebSocketImpl::callbacksFor(int generation) {
    std::weak_ptr<SIPUAWebSocketImpl> weak = weak_from_this();
    WebSocketCallbacks callbacks;
    callbacks.onText = [weak, generation](std::string text) {
        auto self = weak.lock();
        // Data counts only between opened() and close(); before or after that it is dropped
        // without a report.
        if (self && self->isCurrent(generation) && self->open_ && self->onMessage) {
            self->onMessage(SocketData(std::move(text)));
        }
    };
    callbacks.onBinary = [weak, generation](std::vector<std::uint8_t> bytes) {
        auto self = weak.lock();
        if (self && self->isCurrent(generation) && self->open_ && self->onMessage) {
            self->onMessage(SocketData(std::move(bytes)));
        }
    };
    callbacks.onError = [weak, generation](std::string description) {
        auto self = weak.lock();
        if (self && self->isCurrent(generation)) {
            // If the client reports an error and then a close, only the error gets through:
            // failed() moves generation 1 to 2, and the close still carries 1.
            self->failed(500, description);
        }
    };
    callbacks.onClose = [weak, generation](int code, std::string reason) {
        auto self = weak.lock();
        if (!self || !self->isCurrent(generation)) {
            return;
        }
        // A connection that never opened failed its handshake.
        if (self->open_) {
            self->failed(code, reason);
        } else {
            // The client's own code is replaced by 500 here. A close with code 1006 and no reason
            // is reported as 500, "WebSocket handshake failed"; after opening, 1006 and the empty
            // reason would pass unchanged.
            self->failed(500, reason.empty() ? "WebSocket handshake failed" : reason);
        }
    };
    return callbacks;
}

void SIPUAWebSocketImpl::opened(int generation,
                                std::optional<std::chrono::milliseconds> pingInterval) {
    if (!isCurrent(generation)) {
        // The attempt was given up meanwhile: the late socket is closed and never reported.
        return;
    }
    if (handshakeTimer_ != 0) {
        loop_.cancelTimer(handshakeTimer_);
        handshakeTimer_ = 0;
    }
    connecting_ = false;
    open_ = true;
    // This must come before onOpen(), since the owner may call close() there and leave client_
    // null.
    client_->setPingInterval(pingInterval);
    if (onOpen) {
        onOpen();
    }
}

void SIPUAWebSocketImpl::failed(int code, const std::string& reason) {
    if (closed_) {
        return;
    }
    // The report may lead the owner to replace this object; stay alive until it returns.
    auto keepAlive = shared_from_this();
    // Everything is shut down before the report, so the owner may start a new attempt from within
    // onClose.
    close();
    if (onClose) {
        onClose(code, reason);
    }
}

void SIPUAWebSocketImpl::close() {
    closed_ = true;
    connecting_ = false;
    open_ = false;
    // Raised ahead of discardClient(), so an event set off by closing the client no longer
    // matches.
    ++generation_;
    if (handshakeTimer_ != 0) {
        loop_.cancelTimer(handshakeTimer_);
        handshakeTimer_ = 0;
    }
    outgoing_.clear();
    discardClient();
}

void SIPUAWebSocketImpl::discardClient() {
    if (!client_) {
        return;
    }
    client_->close();
    // Released on a later turn: this may run inside one of the client's own callbacks.
    loop_.post([client = std::move(client_)] {});
}

void SIPUAWebSocketImpl::send(std::string text) {
    // The text is tagged with the generation at the time of the call, not at the time of the
    // write.
    outgoing_.push(generation_, std::move(text));
}

bool SIPUAWebSocketImpl::write(int generation, const std::string& text) {
    if (!isCurrent(generation)) {
        return true;  // queued for an earlier connection: dropped
    }
    if (!open_ || !client_) {
        // Sending before the handshake is done is not held back: once its turn comes, it fails the
        // whole attempt.
        failed(500, "WebSocket is not open");
        return false;
    }
    if (auto failure = client_->sendText(text)) {
        failed(500, *failure);
        // Only constants are returned after failed(), because its report may have released the
        // last owner of this object.
        return false;
    }
    logger_.d("send: \n\n" + text);
    return true;
}

}  // namespace ortane
