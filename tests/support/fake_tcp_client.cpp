/*
 * Connects the stack's TCP client to a connection object that the test scripts. connect() stores
 * the callbacks there, the script methods invoke them, and write() collects the outgoing bytes.
 */
#include "support/fake_tcp_client.h"

#include <utility>

namespace ortane::testing {

void FakeTcpConnection::accept() {
    if (!closedByClient && callbacks.onConnected) {
        callbacks.onConnected();
    }
}

void FakeTcpConnection::receive(const std::string& bytes) {
    if (!closedByClient && callbacks.onData) {
        callbacks.onData(bytes);
    }
}

void FakeTcpConnection::end() {
    if (!closedByClient && callbacks.onEnd) {
        callbacks.onEnd();
    }
}

void FakeTcpConnection::error(const std::string& description) {
    if (!closedByClient && callbacks.onError) {
        callbacks.onError(description);
    }
}

void FakeTcpClient::connect(const TcpConnectOptions& options, TcpCallbacks callbacks) {
    connection_->options = options;
    connection_->callbacks = std::move(callbacks);
}

std::optional<std::string> FakeTcpClient::write(std::string_view bytes) {
    // The exchange clears the failure, so only one write fails. Its bytes are not added to
    // written.
    if (auto failure = std::exchange(connection_->failNextWrite, std::nullopt)) {
        return failure;
    }
    // Copies the bytes, since the view may not outlive the call.
    connection_->written.emplace_back(bytes);
    return std::nullopt;
}

std::unique_ptr<TcpClient> FakeTcpClientFactory::create() {
    auto connection = std::make_shared<FakeTcpConnection>();
    // The factory keeps its own share, so the test can inspect the connection after the client is
    // destroyed.
    connections_.push_back(connection);
    return std::make_unique<FakeTcpClient>(std::move(connection));
}

}  // namespace ortane::testing
