#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ortane/platform/tcp_client.h"

namespace ortane::testing {

// The state of one fake TCP connection, kept after the stack has released the client. The test
// plays the server through the script methods, each of which calls back only while the stack has
// not closed the connection.
struct FakeTcpConnection {
    TcpConnectOptions options;
    TcpCallbacks callbacks;
    // Every write, as written.
    std::vector<std::string> written;
    bool closedByClient = false;
    bool released = false;
    // The next write fails with this text.
    std::optional<std::string> failNextWrite;

    void accept();
    void receive(const std::string& bytes);
    void end();
    void error(const std::string& description);
};

class FakeTcpClient final : public TcpClient {
public:
    explicit FakeTcpClient(std::shared_ptr<FakeTcpConnection> connection)
        : connection_(std::move(connection)) {}
    ~FakeTcpClient() override { connection_->released = true; }

    void connect(const TcpConnectOptions& options, TcpCallbacks callbacks) override;
    std::optional<std::string> write(std::string_view bytes) override;
    void close() override { connection_->closedByClient = true; }

private:
    std::shared_ptr<FakeTcpConnection> connection_;
};

// Hands out fake clients and remembers the connection of each, in creation order.
class FakeTcpClientFactory final : public TcpClientFactory {
public:
    std::unique_ptr<TcpClient> create() override;

    const std::vector<std::shared_ptr<FakeTcpConnection>>& connections() const {
        return connections_;
    }
    FakeTcpConnection& last() const { return *connections_.back(); }

private:
    std::vector<std::shared_ptr<FakeTcpConnection>> connections_;
};

}  // namespace ortane::testing
