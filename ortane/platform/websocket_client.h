#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ortane {

struct WebSocketConnectOptions {
    std::string url;
    // Offered in Sec-WebSocket-Protocol; the handshake fails unless the server picks one of them.
    std::vector<std::string> subprotocols;
    // Extra headers of the handshake request, in this order.
    std::vector<std::pair<std::string, std::string>> extraHeaders;
    // Sent as the handshake's User-Agent when set.
    std::optional<std::string> userAgent;
    // The handshake, TLS included, is given up after this long.
    std::chrono::milliseconds connectionTimeout{10'000};
    // A PEM bundle of certificate authorities trusted beside the system's. The server's chain and
    // host name are always verified; there is no way to turn that off.
    std::optional<std::string> extraCaBundlePath;
};

struct WebSocketCallbacks {
    std::function<void()> onOpen;
    // The connection ended (also a handshake that failed after the TCP connection).
    std::function<void(int code, std::string reason)> onClose;
    std::function<void(std::string text)> onText;
    std::function<void(std::vector<std::uint8_t> bytes)> onBinary;
    // A failure of the handshake, the TLS checks or the connection; a close may follow. A
    // server certificate that fails the checks is described starting with
    // kCertificateRejected.
    std::function<void(std::string description)> onError;
};

inline constexpr std::string_view kCertificateRejected = "TLS certificate rejected";

// One WebSocket connection of the platform. Every callback arrives as its own turn of the stack's
// event loop, never from inside a call to this object, and none arrives after close().
class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;

    // Starts the handshake; the outcome comes through the callbacks.
    virtual void connect(const WebSocketConnectOptions& options, WebSocketCallbacks callbacks) = 0;

    // Writes one text message; returns the failure's text when it cannot be written.
    virtual std::optional<std::string> sendText(std::string_view text) = 0;

    // Pings the server at this interval while open; none stops the pings.
    virtual void setPingInterval(std::optional<std::chrono::milliseconds> interval) = 0;

    // Closes the connection or abandons the handshake. Idempotent.
    virtual void close() = 0;
};

// Makes a fresh connection object for each connection attempt.
class WebSocketClientFactory {
public:
    virtual ~WebSocketClientFactory() = default;
    virtual std::unique_ptr<WebSocketClient> create() = 0;
};

}  // namespace ortane
