#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ortane {

// What a socket receives: a text message, or raw bytes (a binary message).
using SocketData = std::variant<std::string, std::vector<std::uint8_t>>;

// A socket that the transport drives: one connection that carries SIP messages.
class SIPUASocketInterface {
public:
    using ConnectHandler = std::function<void()>;
    using DisconnectHandler =
        std::function<void(SIPUASocketInterface& socket, bool error, std::optional<int> code,
                           std::optional<std::string> reason)>;
    using DataHandler = std::function<void(const SocketData& data)>;

    virtual ~SIPUASocketInterface() = default;

    virtual const std::string& url() const = 0;
    virtual const std::string& sip_uri() const = 0;
    // The transport token of Via headers, e.g. "WSS".
    virtual const std::string& via_transport() const = 0;
    virtual std::optional<int> weight() const = 0;

    // Starts a connection attempt; the outcome comes through the handlers below.
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    // True when the message was taken for sending.
    virtual bool send(std::string_view message) = 0;
    virtual bool isConnected() const = 0;
    virtual bool isConnecting() const = 0;

    // Filled in by the transport.
    ConnectHandler onconnect;
    DisconnectHandler ondisconnect;
    DataHandler ondata;
};

}  // namespace ortane
