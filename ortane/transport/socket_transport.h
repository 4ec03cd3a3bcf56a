#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/base/enums.h"
#include "ortane/event_manager/error_cause.h"
#include "ortane/message/message_transport.h"
#include "ortane/platform/event_loop.h"
#include "ortane/transport/socket_interface.h"

namespace ortane {

class Logger;
class RandomSource;

enum class SocketStatus { ready, error };

struct SocketInfo {
    std::shared_ptr<SIPUASocketInterface> socket;
    int weight = 0;
    SocketStatus status = SocketStatus::ready;
};

// Bounds of the wait before a reconnection attempt, in seconds.
struct RecoveryOptions {
    int min_interval = 2;
    int max_interval = 30;
};

// The stack's one logical transport: picks one of its sockets, connects it, passes received text
// on, sends messages, and after a loss reconnects with a randomised exponential back-off that
// stays within the recovery bounds. It never gives up until disconnect() is called.
class SocketTransport final : public MessageTransport {
public:
    using ConnectingHandler =
        std::function<void(SIPUASocketInterface& socket, int recoverAttempts)>;
    using ConnectHandler = std::function<void(SocketTransport& transport)>;
    using DisconnectHandler =
        std::function<void(SIPUASocketInterface& socket, const ErrorCause& cause)>;
    using DataHandler = std::function<void(SocketTransport& transport, const std::string& text)>;

    // Throws TypeError when `sockets` is empty.
    SocketTransport(std::vector<std::shared_ptr<SIPUASocketInterface>> sockets,
                    RecoveryOptions recovery, EventLoop& loop, RandomSource& random,
                    Logger& logger);
    ~SocketTransport() override;

    SocketTransport(const SocketTransport&) = delete;
    SocketTransport& operator=(const SocketTransport&) = delete;

    void connect();
    // Closes on the owner's request and stops reconnecting.
    void disconnect();
    // False, and nothing sent, unless connected.
    bool send(std::string_view message) override;

    TransportStatus status() const { return status_; }
    bool isConnected() const { return status_ == TransportStatus::connected; }
    SIPUASocketInterface& socket() const { return *socket_; }
    const std::vector<SocketInfo>& sockets() const { return sockets_; }
    int recoverAttempts() const { return recoverAttempts_; }

    // The owner's handlers.
    ConnectingHandler onconnecting;
    ConnectHandler onconnect;
    DisconnectHandler ondisconnect;
    DataHandler ondata;

private:
    void chooseSocket();
    void bindSocketHandlers();
    void unbindSocketHandlers();
    void onSocketConnect();
    void onSocketDisconnect(SIPUASocketInterface& socket, std::optional<int> code,
                            std::optional<std::string> reason);
    void onSocketData(const SocketData& data);
    void reconnect();
    int nextRecoveryDelaySeconds(int attempt);
    void cancelRecoveryTimer();

    EventLoop& loop_;
    RandomSource& random_;
    Logger& logger_;
    std::vector<SocketInfo> sockets_;
    RecoveryOptions recovery_;
    std::shared_ptr<SIPUASocketInterface> socket_;
    TransportStatus status_ = TransportStatus::disconnected;
    int recoverAttempts_ = 0;
    TimerId recoveryTimer_ = 0;
    bool closeRequested_ = false;
};

}  // namespace ortane
