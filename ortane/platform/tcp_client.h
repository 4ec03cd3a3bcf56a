#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ortane {

struct TcpConnectOptions {
    std::string host;
    int port = 0;
    // The connection attempt is given up after this long.
    std::chrono::milliseconds connectionTimeout{10'000};
};

struct TcpCallbacks {
    std::function<void()> onConnected;
    // Bytes as they arrive, in any piece sizes: the stream has no message boundaries.
    std::function<void(std::string bytes)> onData;
    // The peer ended the stream.
    std::function<void()> onEnd;
    // A failed connection attempt or a broken connection.
    std::function<void(std::string description)> onError;
};

// One plain TCP connection of the platform. Every callback arrives as its own turn of the stack's
// event loop, never from inside a call to this object, and none arrives after close().
class TcpClient {
public:
    virtual ~TcpClient() = default;

    // Starts connecting; the outcome comes through the callbacks.
    virtual void connect(const TcpConnectOptions& options, TcpCallbacks callbacks) = 0;

    // Writes the bytes as they are; returns the failure's text when they cannot be written.
    virtual std::optional<std::string> write(std::string_view bytes) = 0;

    // Closes the connection or abandons the attempt. Idempotent.
    virtual void close() = 0;
};

// Makes a fresh connection object for each connection attempt.
class TcpClientFactory {
public:
    virtual ~TcpClientFactory() = default;
    virtual std::unique_ptr<TcpClient> create() = 0;
};

}  // namespace ortane
