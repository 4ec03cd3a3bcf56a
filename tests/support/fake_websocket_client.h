#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ortane/platform/websocket_client.h"

namespace ortane::testing {

// The state of one fake connection, kept after the stack has released the client so that tests
// can check what happened to it. The test plays the server through the script methods, each of
// which calls back only while the connection has not been closed by the stack.
struct FakeWebSocketConnection {
    WebSocketConnectOptions options;
    WebSocketCallbacks callbacks;
    std::vector<std::string> sent;
    std::optional<std::chrono::milliseconds> pingInterval;
    bool closedByClient = false;
    bool released = false;
    // The next sendText fails with this text.
    std::optional<std::string> failNextSend;

    void open();
    void receiveText(const std::string& text);
    void receiveBinary(const std::vector<std::uint8_t>& bytes);
    void error(const std::string& description);
    void closeFromServer(int code, const std::string& reason);
};

class FakeWebSocketClient final : public WebSocketClient {
public:
    explicit FakeWebSocketClient(std::shared_ptr<FakeWebSocketConnection> connection)
        : connection_(std::move(connection)) {}
    ~FakeWebSocketClient() override { connection_->released = true; }

    void connect(const WebSocketConnectOptions& options, WebSocketCallbacks callbacks) override;
    std::optional<std::string> sendText(std::string_view text) override;
    void setPingInterval(std::optional<std::chrono::milliseconds> interval) override;
    void close() override { connection_->closedByClient = true; }

private:
    std::shared_ptr<FakeWebSocketConnection> connection_;
};

// Hands out fake clients and remembers the connection of each, in creation order.
class FakeWebSocketClientFactory final : public WebSocketClientFactory {
public:
    std::unique_ptr<WebSocketClient> create() override;

    const std::vector<std::shared_ptr<FakeWebSocketConnection>>& connections() const {
        return connections_;
    }
    FakeWebSocketConnection& last() const { return *connections_.back(); }

private:
    std::vector<std::shared_ptr<FakeWebSocketConnection>> connections_;
};

}  // namespace ortane::testing
