/*
 * Lets a test play the server of a WebSocket. The factory creates a client and its connection
 * record together; the client writes what the stack asks for into the record, and the script
 * methods call the callbacks stored there. Before connect has stored any callbacks, a script
 * method does nothing.
 */
#include "support/fake_websocket_client.h"

namespace ortane::testing {

void FakeWebSocketConnection::open() {
    if (!closedByClient && callbacks.onOpen) {
        callbacks.onOpen();
    }
}

void FakeWebSocketConnection::receiveText(const std::string& text) {
    if (!closedByClient && callbacks.onText) {
        callbacks.onText(text);
    }
}

void FakeWebSocketConnection::receiveBinary(const std::vector<std::uint8_t>& bytes) {
    if (!closedByClient && callbacks.onBinary) {
        callbacks.onBinary(bytes);
    }
}

void FakeWebSocketConnection::error(const std::string& description) {
    if (!closedByClient && callbacks.onError) {
        callbacks.onError(description);
    }
}

void FakeWebSocketConnection::closeFromServer(int code, const std::string& reason) {
    if (!closedByClient && callbacks.onClose) {
        callbacks.onClose(code, reason);
    }
}

void FakeWebSocketClient::connect(const WebSocketConnectOptions& options,
                                  WebSocketCallbacks callbacks) {
    connection_->options = options;
    connection_->callbacks = std::move(callbacks);
}

std::optional<std::string> FakeWebSocketClient::sendText(std::string_view text) {
    // The exchange clears the failure as it is read, so one setting fails one send. The refused
    // text is not added to sent.
    if (auto failure = std::exchange(connection_->failNextSend, std::nullopt)) {
        return failure;
    }
    connection_->sent.emplace_back(text);
    return std::nullopt;
}

void FakeWebSocketClient::setPingInterval(std::optional<std::chrono::milliseconds> interval) {
    connection_->pingInterval = interval;
}

std::unique_ptr<WebSocketClient> FakeWebSocketClientFactory::create() {
    auto connection = std::make_shared<FakeWebSocketConnection>();
    // The factory keeps its own reference before the client takes the other, so the record
    // outlives the client.
    connections_.push_back(connection);
    return std::make_unique<FakeWebSocketClient>(std::move(connection));
}

}  // namespace ortane::testing
