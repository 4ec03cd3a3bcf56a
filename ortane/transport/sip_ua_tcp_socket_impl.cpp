/*
 * Runs a TCP connection under a connect timeout, cuts what arrives into SIP messages and writes
 * queued ones. Callbacks, the timer and queued sends carry the generation they were made under,
 * and isCurrent() turns them away once close() or a new connect() has raised it. Failures meet in
 * failed(), which closes first and then reports. The event loop must outlive this object, since
 * even the destructor posts to it.
 */
#include "ortane/transport/sip_ua_tcp_socket_impl.h"

#include "ortane/base/logger.h"

namespace ortane {

SIPUATcpSocketImpl::SIPUATcpSocketImpl(TcpConnectOptions options, EventLoop& loop,
                                       TcpClientFactory& clients, Logger& logger)
    : options_(std::move(options)),
      loop_(loop),
      clients_(clients),
      logger_(logger),
      outgoing_(loop, kMessageDelay, [this](int generation, const std::string& text) {
          return write(generation, text);
      }) {}

SIPUATcpSocketImpl::~SIPUATcpSocketImpl() {
    if (connectTimer_ != 0) {
        loop_.cancelTimer(connectTimer_);
    }
    discardClient();
}

void SIPUATcpSocketImpl::connect() {
    discardClient();
    const int generation = ++generation_;
    closed_ = false;
    connecting_ = true;
    open_ = false;
    // A fresh framer, so that half a message left from an earlier connection is not joined to the
    // first bytes of this one.
    framer_ = SipStreamFramer();
    logger_.i("connect " + options_.host + ":" + std::to_string(options_.port));

    std::weak_ptr<SIPUATcpSocketImpl> weak = weak_from_this();
    // The timer runs before the client is asked to connect, so a failure reported from inside that
    // call already finds a timer to cancel.
    connectTimer_ = loop_.startTimer(options_.connectionTimeout, false, [weak, generation] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // The timer has fired, so its id is cleared first; otherwise failed() would cancel it
        // through close().
        self->connectTimer_ = 0;
        if (self->isCurrent(generation) && self->connecting_) {
            self->failed(500, "TCP connection timed out");
        }
    });
    client_ = clients_.create();
    client_->connect(options_, callbacksFor(generation));
}

// The callbacks hold weak pointers, so a client that keeps them does not keep this object alive.
TcpCallbacks SIPUATcpSocketImpl::callbacksFor(int generation) {
    std::weak_ptr<SIPUATcpSocketImpl> weak = weak_from_this();
    TcpCallbacks callbacks;
    callbacks.onConnected = [weak, generation] {
        auto self = weak.lock();
        if (!self || !self->isCurrent(generation)) {
            return;
        }
        if (self->connectTimer_ != 0) {
            self->loop_.cancelTimer(self->connectTimer_);
            self->connectTimer_ = 0;
        }
        self->connecting_ = false;
        self->open_ = true;
        if (self->onOpen) {
            self->onOpen();
        }
    };
    callbacks.onData = [weak, generation](std::string bytes) {
        auto self = weak.lock();
        if (self && self->isCurrent(generation) && self->open_) {
            self->received(bytes);
        }
    };
    callbacks.onEnd = [weak, generation] {
        auto self = weak.lock();
        if (self && self->isCurrent(generation)) {
            self->failed(0, "connection closed by the peer");
        }
    };
    callbacks.onError = [weak, generation](std::string description) {
        auto self = weak.lock();
        if (self && self->isCurrent(generation)) {
            self->failed(500, description);
        }
    };
    return callbacks;
}

void SIPUATcpSocketImpl::received(const std::string& bytes) {
    // The report of one message may close this object; the rest of the batch is then dropped.
    auto keepAlive = shared_from_this();
    const int generation = generation_;
    // push() returns its own vector, so the loop does not depend on framer_. If the owner closes
    // during the first of three messages, generation 1 becomes 2 and the other two are dropped.
    for (const std::string& message : framer_.push(bytes)) {
        if (!isCurrent(generation)) {
            return;
        }
        if (onMessage) {
            onMessage(message);
        }
    }
    if (isCurrent(generation) && framer_.error()) {
        // Messages completed before the stream broke have been delivered by now. The reason refers
        // to text inside framer_, so close() must leave framer_ alone.
        failed(500, *framer_.error());
    }
}

void SIPUATcpSocketImpl::failed(int code, const std::string& reason) {
    if (closed_) {
        return;
    }
    // The report may lead the owner to replace this object; stay alive until it returns.
    auto keepAlive = shared_from_this();
    // Closing first lets the owner see isConnecting() as false inside onClose, and turns a second
    // failure away at the closed_ check.
    close();
    if (onClose) {
        onClose(code, reason);
    }
}

void SIPUATcpSocketImpl::close() {
    closed_ = true;
    connecting_ = false;
    open_ = false;
    // Raised before the client is closed, so that events raised by that close are already stale.
    ++generation_;
    if (connectTimer_ != 0) {
        loop_.cancelTimer(connectTimer_);
        connectTimer_ = 0;
    }
    outgoing_.clear();
    discardClient();
}

void SIPUATcpSocketImpl::discardClient() {
    if (!client_) {
        return;
    }
    client_->close();
    // Released on a later turn: this may run inside one of the client's own callbacks.
    loop_.post([client = std::move(client_)] {});
}

void SIPUATcpSocketImpl::send(std::string text) {
    outgoing_.push(generation_, std::move(text));
}

bool SIPUATcpSocketImpl::write(int generation, const std::string& text) {
    if (!isCurrent(generation)) {
        return true;  // queued for an earlier connection: dropped
    }
    if (!open_ || !client_) {
        failed(500, "TCP connection is not open");
        // False follows only after failed(). No member may be touched from here on, as the report
        // may have released the last owner.
        return false;
    }
    if (auto failure = client_->write(text)) {
        failed(500, *failure);
        return false;
    }
    logger_.d("send: \n\n" + text);
    return true;
}

}  // namespace ortane
