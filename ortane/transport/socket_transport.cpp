/*
 * Keeps one of several sockets connected and stands between it and the owner's handlers. The
 * constructor picks a socket; connect() binds the callbacks and starts the attempt, whose outcome
 * comes back through onSocketConnect() or onSocketDisconnect(). A loss marks the socket as failed
 * and starts a timer, whose callback picks again and calls connect(). closeRequested_ ties these
 * paths together: disconnect() sets it, connect() clears it, and while it is set no reconnection
 * starts.
 */
#include "ortane/transport/socket_transport.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "ortane/base/exceptions.h"
#include "ortane/base/logger.h"
#include "ortane/base/random_source.h"
#include "ortane/base/stack_trace_nj.h"

namespace ortane {
namespace {

// 2^62 keeps floor(r * 2^n) + 1 exact in a double and far above any recovery bound.
constexpr int kLargestBackoffExponent = 62;

}  // namespace

// Entries must not be null, since each is asked for its weight here. A socket is chosen at once,
// so socket_ is set before connect(), disconnect() or socket() can use it.
SocketTransport::SocketTransport(std::vector<std::shared_ptr<SIPUASocketInterface>> sockets,
                                 RecoveryOptions recovery, EventLoop& loop, RandomSource& random,
                                 Logger& logger)
    : loop_(loop), random_(random), logger_(logger), recovery_(recovery) {
    logger_.d("Socket Transport new()");
    if (sockets.empty()) {
        throw TypeError("invalid argument: Must recieve atleast 1 web socket");
    }
    for (auto& socket : sockets) {
        // Read before the move below empties the pointer.
        const int weight = socket->weight().value_or(0);
        sockets_.push_back({std::move(socket), weight, SocketStatus::ready});
    }
    chooseSocket();
}

SocketTransport::~SocketTransport() {
    cancelRecoveryTimer();
    // The sockets are shared and may outlive this transport: they must not call back into it.
    for (auto& info : sockets_) {
        info.socket->onconnect = nullptr;
        info.socket->ondisconnect = nullptr;
        info.socket->ondata = nullptr;
    }
}

void SocketTransport::chooseSocket() {
    if (sockets_.empty()) {
        throw TypeError("invalid argument: too few sockets");
    }
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
        if (sockets_[i].status != SocketStatus::error) {
            candidates.push_back(i);
        }
    }
    // Every socket has failed: make them all usable again and choose once more. The list is not
    // empty here, so the second call finds candidates and the recursion ends.
    if (candidates.empty()) {
        for (auto& info : sockets_) {
            info.status = SocketStatus::ready;
        }
        chooseSocket();
        return;
    }
    // Every socket weighs the same, so the choice among the usable ones is uniform.
    const auto pick = static_cast<std::size_t>(random_.nextDouble() * candidates.size());
    // With three candidates a draw of 0.5 gives 1.5, cut to index 1. The min keeps the index
    // inside the list even for a draw of 1.0.
    socket_ = sockets_[candidates[std::min(pick, candidates.size() - 1)]].socket;
}

void SocketTransport::connect() {
    logger_.d("Transport connect()");
    if (status_ == TransportStatus::connected) {
        logger_.d("Transport is already connected");
        return;
    }
    if (status_ == TransportStatus::connecting) {
        logger_.d("Transport is connecting");
        return;
    }
    // Cleared before onconnecting runs, so that the test after it sees only a disconnect() made by
    // that handler.
    closeRequested_ = false;
    status_ = TransportStatus::connecting;
    if (onconnecting) {
        onconnecting(*socket_, recoverAttempts_);
    }
    if (closeRequested_) {
        return;
    }
    // Bound before connect() so that no outcome is missed, and on each attempt because the socket
    // may be a new one or have been unbound by disconnect().
    bindSocketHandlers();
    socket_->connect();
}

void SocketTransport::bindSocketHandlers() {
    socket_->onconnect = [this] { onSocketConnect(); };
    socket_->ondisconnect = [this](SIPUASocketInterface& socket, bool /*error*/,
                                   std::optional<int> code, std::optional<std::string> reason) {
        onSocketDisconnect(socket, code, std::move(reason));
    };
    socket_->ondata = [this](const SocketData& data) { onSocketData(data); };
}

void SocketTransport::unbindSocketHandlers() {
    // Empty functions instead of null: calling a null std::function throws std::bad_function_call.
    socket_->onconnect = [] {};
    socket_->ondisconnect = [](SIPUASocketInterface&, bool, std::optional<int>,
                               std::optional<std::string>) {};
    socket_->ondata = [](const SocketData&) {};
}

void SocketTransport::disconnect() {
    logger_.d("Transport close()");
    closeRequested_ = true;
    recoverAttempts_ = 0;
    status_ = TransportStatus::disconnected;
    cancelRecoveryTimer();
    // Unbound first, so that the socket's own report of this close cannot reach
    // onSocketDisconnect(); the owner is told below, with code 0.
    unbindSocketHandlers();
    socket_->disconnect();
    if (ondisconnect) {
        ondisconnect(*socket_, ErrorCause{0, "disconnect", "close by local"});
    }
}

bool SocketTransport::send(std::string_view message) {
    logger_.d("Socket Transport send()");
    if (status_ != TransportStatus::connected) {
        logger_.e("unable to send message, transport is not connected. Current state is " +
                      std::string(toString(status_)),
                  StackTraceNJ::capture(1));
        return false;
    }
    return socket_->send(message);
}

void SocketTransport::onSocketConnect() {
    // A later loss starts again from the shortest back-off.
    recoverAttempts_ = 0;
    status_ = TransportStatus::connected;
    cancelRecoveryTimer();
    if (onconnect) {
        onconnect(*this);
    }
}

void SocketTransport::onSocketDisconnect(SIPUASocketInterface& socket, std::optional<int> code,
                                         std::optional<std::string> reason) {
    status_ = TransportStatus::disconnected;
    if (ondisconnect) {
        ondisconnect(socket, ErrorCause{code, "error", std::move(reason)});
    }
    // Tested after the handler, which may itself have called disconnect().
    if (closeRequested_) {
        return;
    }
    for (auto& info : sockets_) {
        if (info.socket.get() == &socket) {
            info.status = SocketStatus::error;
        }
    }
    reconnect();
}

// Draws a whole number from 1 to 2^attempt, then clamps it. Attempt 3 with a draw of 0.5 gives
// floor(0.5 * 8) + 1 = 5 seconds. With bounds of 2 and 30, attempt 5 and a draw of 0.99 give 32,
// cut to 30.
int SocketTransport::nextRecoveryDelaySeconds(int attempt) {
    // Bounded as a real number first, so that no attempt count can overflow the conversion.
    const double span = std::ldexp(1.0, std::min(attempt, kLargestBackoffExponent));
    double seconds = std::floor(random_.nextDouble() * span) + 1;
    if (seconds < recovery_.min_interval) {
        seconds = recovery_.min_interval;
    } else if (seconds > recovery_.max_interval) {
        seconds = recovery_.max_interval;
    }
    return static_cast<int>(seconds);
}

void SocketTransport::reconnect() {
    // Stops at INT_MAX, since signed overflow is undefined.
    if (recoverAttempts_ < INT_MAX) {
        ++recoverAttempts_;
    }
    const int attempt = recoverAttempts_;
    const int seconds = nextRecoveryDelaySeconds(attempt);
    logger_.d("reconnection attempt: " + std::to_string(attempt) + ". next connection attempt in " +
              std::to_string(seconds) + " seconds");
    cancelRecoveryTimer();
    recoveryTimer_ = loop_.startTimer(std::chrono::seconds(seconds), false, [this] {
        // This timer has fired, so its id must not be cancelled later.
        recoveryTimer_ = 0;
        if (closeRequested_) {
            return;
        }
        // The owner may have called connect() during the wait.
        if (status_ != TransportStatus::connected && status_ != TransportStatus::connecting) {
            chooseSocket();
            connect();
        }
    });
}

void SocketTransport::cancelRecoveryTimer() {
    if (recoveryTimer_ != 0) {
        loop_.cancelTimer(recoveryTimer_);
        recoveryTimer_ = 0;
    }
}

// Turns both message kinds into one string for ondata. A message of just CRLF is a keep-alive
// answer and stops here.
void SocketTransport::onSocketData(const SocketData& data) {
    std::string text;
    if (const auto* message = std::get_if<std::string>(&data)) {
        if (*message == "\r\n") {
            logger_.d("received message with CRLF Keep Alive response");
            return;
        }
        text = *message;
        logger_.d("received text message:\n\n" + text + "\n");
    } else {
        const auto& bytes = std::get<std::vector<std::uint8_t>>(data);
        text.assign(bytes.begin(), bytes.end());
        if (text == "\r\n") {
            logger_.d("received message with CRLF Keep Alive response");
            return;
        }
        // The stack's texts are bytes: a message that is no UTF-8 (a binary body part) goes on
        // unchanged.
        logger_.d("received binary message:\n\n" + text + "\n");
    }
    if (ondata) {
        ondata(*this, text);
    }
}

}  // namespace ortane
