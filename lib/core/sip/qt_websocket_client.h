#pragma once

#include <QObject>
#include <QStringList>
#include <QWebSocket>
#include <deque>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "lib/core/async/lifetime.h"
#include "lib/core/sip/burst_memory_release.h"
#include "ortane/platform/event_loop.h"
#include "ortane/platform/websocket_client.h"

namespace nembra {

// The SIP stack's WebSocket client on QWebSocket. TLS always verifies the server's chain and host
// name against the system's authorities plus an optional extra bundle; nothing here can turn that
// off. The handshake must settle on one of the offered sub-protocols.
//
// Received messages wait in an inbox that is handed to the stack a bounded batch per loop turn,
// each batch on a zero timer: a peer that floods the connection cannot keep the loop from its
// timers and other work. After a burst, the memory it freed goes back to the system.
//
// No SIP message comes near kMaxMessageBytes: a frame or a message above it is refused as it is
// announced, before it is buffered, and the connection closes with 1009 (message too big).
class QtWebSocketClient final : public ortane::WebSocketClient {
public:
    static constexpr quint64 kMaxMessageBytes = 512 * 1024;

    explicit QtWebSocketClient(ortane::EventLoop& loop);
    ~QtWebSocketClient() override;

    QtWebSocketClient(const QtWebSocketClient&) = delete;
    QtWebSocketClient& operator=(const QtWebSocketClient&) = delete;

    void connect(const ortane::WebSocketConnectOptions& options,
                 ortane::WebSocketCallbacks callbacks) override;
    std::optional<std::string> sendText(std::string_view text) override;
    void setPingInterval(std::optional<std::chrono::milliseconds> interval) override;
    void close() override;

private:
    void wireSignals();
    bool configureTls(const ortane::WebSocketConnectOptions& options);
    void onConnected();
    void onDisconnected();
    void onSocketError();
    void fail(const std::string& description);
    void stopTimer(ortane::TimerId& timer);
    using Received = std::variant<std::string, std::vector<std::uint8_t>>;
    void receive(Received message);
    void scheduleDelivery();
    // Hands over at most kBatch messages; false when the client went meanwhile.
    bool deliverBatch(std::size_t limit);
    // Hands over everything still waiting, so that an end is reported after what came before it.
    bool deliverAll();

    static constexpr std::size_t kBatch = 32;

    ortane::EventLoop& loop_;
    ortane::WebSocketCallbacks callbacks_;
    // The receiver of the socket's signals, delivered as queued calls: when it goes, signals still
    // queued go with it.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QWebSocket> socket_;
    QStringList offeredProtocols_;
    QString lastTlsError_;
    ortane::TimerId handshakeTimer_ = 0;
    ortane::TimerId pingTimer_ = 0;
    ortane::TimerId deliveryTimer_ = 0;
    std::deque<Received> inbox_;
    BurstMemoryRelease memoryRelease_{loop_};
    bool open_ = false;
    // The client itself gave the connection up and has reported, or will report, the error.
    bool failed_ = false;
    bool closed_ = false;
    Lifetime lifetime_;
};

class QtWebSocketClientFactory final : public ortane::WebSocketClientFactory {
public:
    explicit QtWebSocketClientFactory(ortane::EventLoop& loop) : loop_(loop) {}

    std::unique_ptr<ortane::WebSocketClient> create() override {
        return std::make_unique<QtWebSocketClient>(loop_);
    }

private:
    ortane::EventLoop& loop_;
};

}  // namespace nembra
