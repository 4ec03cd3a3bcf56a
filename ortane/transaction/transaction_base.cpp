/*
 * Carries out what the transaction kinds have in common: state changes with their event, sending
 * through the transport, leaving the user agent's bag, and named timers on the user agent's loop.
 * The user agent and the transport are held as plain pointers, so both must outlive the
 * transaction.
 */
#include "ortane/transaction/transaction_base.h"

#include <utility>

#include "ortane/base/logger.h"
#include "ortane/base/timers.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/ua_context.h"
#include "ortane/transport/socket_transport.h"

namespace ortane {

TransactionBase::TransactionBase(TransactionUa& ua, SocketTransport& transport, std::string id)
    : EventManager(ua.context().logger()), ua_(&ua), transport_(&transport), id_(std::move(id)) {}

TransactionBase::~TransactionBase() = default;

void TransactionBase::setState(TransactionState state) {
    // Stored before the event goes out, so that a handler reading state() sees the new value.
    state_ = state;
    emit(EventStateChanged{});
}

bool TransactionBase::sendText(std::string_view text) {
    return transport_->send(text);
}

void TransactionBase::destroy() {
    ua_->destroyTransaction(*this);
}

void TransactionBase::stopTimer(TimerId& field) {
    clearTimeout(loop(), field);
    field = kNoTimer;
}

TimerId TransactionBase::startTimerFor(char letter, std::int64_t delayMs,
                                       std::function<void()> onExpiry) {
    // Timers I and K end a transaction that has already done its work; their expiry is not
    // worth a line.
    if (letter == 'I' || letter == 'K') {
        return setTimeout(loop(), std::move(onExpiry), delayMs);
    }
    std::string line = "Timer ";
    line.append(1, letter).append(" expired for transaction ").append(id_);
    // The plain `this` stays valid because the `onExpiry` that startTimer() passes in holds a
    // shared_ptr to this transaction for as long as the timer keeps the callback.
    return setTimeout(
        loop(),
        [this, line = std::move(line), onExpiry = std::move(onExpiry)] {
            logger().d(line);
            onExpiry();
        },
        delayMs);
}

EventLoop& TransactionBase::loop() const {
    return ua_->loop();
}

Logger& TransactionBase::logger() const {
    return ua_->context().logger();
}

}  // namespace ortane
