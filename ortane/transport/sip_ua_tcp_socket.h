#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ortane/platform/event_loop.h"
#include "ortane/platform/tcp_client.h"
#include "ortane/transport/sip_ua_tcp_socket_impl.h"
#include "ortane/transport/socket_interface.h"
#include "ortane/transport/tcp_socket_settings.h"

namespace ortane {

class Logger;

// The socket that carries SIP over a plain TCP connection, the messages framed by Content-Length.
// Each connection attempt gets a fresh SIPUATcpSocketImpl. TCP carries SIP in the clear, so the
// host must be this machine.
class SIPUATcpSocket final : public SIPUASocketInterface {
public:
    static constexpr std::string_view kDefaultHost = "0.0.0.0";
    static constexpr int kDefaultPort = 5060;

    // Throws TypeError "Invalid argument: <host>:<port>" for a port outside 1..65535 or a host
    // that is not a loopback address ("0.0.0.0", this machine, included).
    SIPUATcpSocket(std::string host, int port, TcpSocketSettings settings, EventLoop& loop,
                   TcpClientFactory& clients, Logger& logger);
    ~SIPUATcpSocket() override;

    const std::string& url() const override { return url_; }
    const std::string& sip_uri() const override { return sipUri_; }
    const std::string& via_transport() const override { return viaTransport_; }
    std::optional<int> weight() const override { return std::nullopt; }

    void connect() override;
    void disconnect() override;
    // Throws InvalidStateError "transport closed" after disconnect().
    bool send(std::string_view message) override;
    bool isConnected() const override { return connected_; }
    bool isConnecting() const override { return tcp_ && tcp_->isConnecting(); }

private:
    void reportClose(int code, const std::string& reason);

    std::string host_;
    int port_;
    std::string url_;
    std::string sipUri_;
    std::string viaTransport_ = "TCP";
    TcpSocketSettings settings_;
    EventLoop& loop_;
    TcpClientFactory& clients_;
    Logger& logger_;
    std::shared_ptr<SIPUATcpSocketImpl> tcp_;
    bool closed_ = false;
    bool connected_ = false;
};

}  // namespace ortane
