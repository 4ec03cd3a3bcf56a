#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ortane/platform/event_loop.h"
#include "ortane/platform/tcp_client.h"
#include "ortane/transport/send_chain.h"
#include "ortane/transport/sip_stream_framer.h"

namespace ortane {

class Logger;

// One connection attempt of the SIP TCP socket and, once connected, the connection itself. Like
// the WebSocket's connection object it counts generations: events of the platform connection and
// queued sends of an older generation are dropped. Received bytes are cut into SIP messages by
// Content-Length. The end of a connection is reported through onClose exactly once, and never
// after close(). Always owned by a std::shared_ptr (std::make_shared).
class SIPUATcpSocketImpl : public std::enable_shared_from_this<SIPUATcpSocketImpl> {
public:
    SIPUATcpSocketImpl(TcpConnectOptions options, EventLoop& loop, TcpClientFactory& clients,
                       Logger& logger);
    ~SIPUATcpSocketImpl();

    SIPUATcpSocketImpl(const SIPUATcpSocketImpl&) = delete;
    SIPUATcpSocketImpl& operator=(const SIPUATcpSocketImpl&) = delete;

    // Starts connecting; the outcome comes through onOpen or onClose.
    void connect();
    // Queues `text`; queued messages are written one at a time, each after kMessageDelay.
    void send(std::string text);
    // Closes now, without reporting through onClose.
    void close();

    bool isConnecting() const { return connecting_; }

    std::function<void()> onOpen;
    std::function<void(const std::string& message)> onMessage;
    std::function<void(int code, const std::string& reason)> onClose;

    // The pause before each write.
    static constexpr std::chrono::milliseconds kMessageDelay{1};

private:
    TcpCallbacks callbacksFor(int generation);
    bool isCurrent(int generation) const { return !closed_ && generation_ == generation; }
    void received(const std::string& bytes);
    void failed(int code, const std::string& reason);
    void discardClient();
    bool write(int generation, const std::string& text);

    TcpConnectOptions options_;
    EventLoop& loop_;
    TcpClientFactory& clients_;
    Logger& logger_;

    std::shared_ptr<TcpClient> client_;
    SipStreamFramer framer_;
    bool open_ = false;
    TimerId connectTimer_ = 0;
    SendChain outgoing_;
    int generation_ = 0;
    bool closed_ = false;
    bool connecting_ = false;
};

}  // namespace ortane
