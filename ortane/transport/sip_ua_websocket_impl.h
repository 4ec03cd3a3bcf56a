#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ortane/platform/event_loop.h"
#include "ortane/platform/websocket_client.h"
#include "ortane/transport/send_chain.h"
#include "ortane/transport/socket_interface.h"
#include "ortane/transport/websocket_settings.h"

namespace ortane {

class Logger;

// One connection attempt of the SIP WebSocket and, once open, the connection itself. Every
// attempt and every close starts a new generation; events of the platform socket and queued
// sends of an older generation are dropped, so an abandoned attempt never reports anything.
// The end of a connection is reported through onClose exactly once, and never after close().
// Always owned by a std::shared_ptr (std::make_shared): the platform's callbacks hold weak ones.
class SIPUAWebSocketImpl : public std::enable_shared_from_this<SIPUAWebSocketImpl> {
public:
    SIPUAWebSocketImpl(std::string url, EventLoop& loop, WebSocketClientFactory& clients,
                       Logger& logger);
    ~SIPUAWebSocketImpl();

    SIPUAWebSocketImpl(const SIPUAWebSocketImpl&) = delete;
    SIPUAWebSocketImpl& operator=(const SIPUAWebSocketImpl&) = delete;

    // Starts the handshake; the outcome comes through onOpen or onClose.
    void connect(const std::vector<std::string>& protocols, const WebSocketSettings& settings);
    // Queues `text`; queued messages are written one per loop turn, in order.
    void send(std::string text);
    // Closes now, without reporting through onClose.
    void close();

    bool isConnecting() const { return connecting_; }
    bool isClosed() const { return closed_; }

    std::function<void()> onOpen;
    std::function<void(const SocketData& data)> onMessage;
    std::function<void(int code, const std::string& reason)> onClose;

private:
    WebSocketCallbacks callbacksFor(int generation);
    bool isCurrent(int generation) const { return !closed_ && generation_ == generation; }
    void opened(int generation, std::optional<std::chrono::milliseconds> pingInterval);
    void failed(int code, const std::string& reason);
    void discardClient();
    bool write(int generation, const std::string& text);

    std::string url_;
    EventLoop& loop_;
    WebSocketClientFactory& clients_;
    Logger& logger_;

    std::shared_ptr<WebSocketClient> client_;
    bool open_ = false;
    TimerId handshakeTimer_ = 0;
    // Each write on its own later turn of the loop.
    SendChain outgoing_;
    int generation_ = 0;
    bool closed_ = false;
    bool connecting_ = false;
};

}  // namespace ortane
