#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ortane/platform/event_loop.h"
#include "ortane/platform/websocket_client.h"
#include "ortane/transport/sip_ua_websocket_impl.h"
#include "ortane/transport/socket_interface.h"
#include "ortane/transport/websocket_settings.h"

namespace ortane {

class Logger;

// The socket that carries SIP over a WebSocket with the sub-protocol "sip", one SIP message per
// text message. Each connection attempt gets a fresh SIPUAWebSocketImpl.
class SIPUAWebSocket final : public SIPUASocketInterface {
public:
    // Throws ConfigurationError when `url` is no absolute URI with a host, and TypeError
    // "Invalid argument: <url>" when its scheme is not exactly "wss" or "ws", or when it is "ws"
    // towards a host other than a loopback address.
    SIPUAWebSocket(std::string url, WebSocketSettings settings, EventLoop& loop,
                   WebSocketClientFactory& clients, Logger& logger);
    ~SIPUAWebSocket() override;

    const std::string& url() const override { return url_; }
    const std::string& sip_uri() const override { return sipUri_; }
    const std::string& via_transport() const override { return viaTransport_; }
    std::optional<int> weight() const override { return std::nullopt; }

    void connect() override;
    void disconnect() override;
    // Throws InvalidStateError "transport closed" after disconnect().
    bool send(std::string_view message) override;
    bool isConnected() const override { return connected_; }
    bool isConnecting() const override { return ws_ && ws_->isConnecting(); }

    static constexpr std::string_view kWebSocketProtocol = "sip";

private:
    void reportOpen();
    void reportMessage(const SocketData& data);
    void reportClose(int code, const std::string& reason);

    std::string url_;
    std::string sipUri_;
    std::string viaTransport_;
    WebSocketSettings settings_;
    EventLoop& loop_;
    WebSocketClientFactory& clients_;
    Logger& logger_;
    std::shared_ptr<SIPUAWebSocketImpl> ws_;
    bool closed_ = false;
    bool connected_ = false;
};

}  // namespace ortane
