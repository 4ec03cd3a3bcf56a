#pragma once

#include <QObject>
#include <QTcpSocket>
#include <memory>

#include "ortane/platform/event_loop.h"
#include "ortane/platform/tcp_client.h"

namespace nembra {

// The SIP stack's plain TCP connection on QTcpSocket. Its signals reach the stack as queued
// calls, so no callback runs from inside a call to this object.
class QtTcpClient final : public ortane::TcpClient {
public:
    explicit QtTcpClient(ortane::EventLoop& loop);
    ~QtTcpClient() override;

    QtTcpClient(const QtTcpClient&) = delete;
    QtTcpClient& operator=(const QtTcpClient&) = delete;

    void connect(const ortane::TcpConnectOptions& options, ortane::TcpCallbacks callbacks) override;
    std::optional<std::string> write(std::string_view bytes) override;
    void close() override;

private:
    void wireSignals();
    void fail(const std::string& description);

    ortane::EventLoop& loop_;
    ortane::TcpCallbacks callbacks_;
    // The receiver of the socket's signals: when it goes, signals still queued go with it.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QTcpSocket> socket_;
    ortane::TimerId connectTimer_ = 0;
    bool open_ = false;
    bool ended_ = false;
    bool closed_ = false;
};

class QtTcpClientFactory final : public ortane::TcpClientFactory {
public:
    explicit QtTcpClientFactory(ortane::EventLoop& loop) : loop_(loop) {}

    std::unique_ptr<ortane::TcpClient> create() override {
        return std::make_unique<QtTcpClient>(loop_);
    }

private:
    ortane::EventLoop& loop_;
};

}  // namespace nembra
