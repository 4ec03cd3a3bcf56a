#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ortane/base/timers.h"
#include "ortane/event_manager/event_manager.h"
#include "ortane/platform/event_loop.h"
#include "ortane/transaction/transaction_state.h"
#include "ortane/transaction/transaction_ua.h"

namespace ortane {

class IncomingRequest;
class Logger;
class SocketTransport;

// The common part of every transaction: its branch, its owner, the transport its messages go
// through and its state. It is also the EventManager on which it emits EventStateChanged.
//
// A transaction is held through shared_ptr: by the user agent's bag, and by each of its pending
// timers, so that one removed from the bag lives until its last timer has fired or been cleared.
class TransactionBase : public EventManager, public std::enable_shared_from_this<TransactionBase> {
public:
    ~TransactionBase() override;

    TransactionBase(const TransactionBase&) = delete;
    TransactionBase& operator=(const TransactionBase&) = delete;

    // The class name, e.g. "InviteServerTransaction": the first half of the bag's key.
    virtual std::string_view typeName() const = 0;

    // The transaction's branch.
    const std::string& id() const { return id_; }
    TransactionUa& ua() const { return *ua_; }
    SocketTransport& transport() const { return *transport_; }
    // None until a client transaction is sent.
    std::optional<TransactionState> state() const { return state_; }

    // The request a server transaction answers; null for the other kinds.
    virtual const IncomingRequest* servedRequest() const { return nullptr; }

    // The transport failed: a send was refused, or the connection was lost.
    virtual void onTransportError() = 0;

protected:
    TransactionBase(TransactionUa& ua, SocketTransport& transport, std::string id);

    // Sets the state and emits EventStateChanged, also when the state does not change.
    void setState(TransactionState state);
    // Sets the state without an event.
    void setStateQuietly(TransactionState state) { state_ = state; }
    bool isIn(TransactionState state) const { return state_ == state; }

    // False when the transport refused the text.
    bool sendText(std::string_view text);
    // Out of the user agent's bag.
    void destroy();

    // Starts the one-shot timer named `letter`. On expiry it writes the debug line "Timer <letter>
    // expired for transaction <branch>" (not for I and K), sets `field` back to kNoTimer and calls
    // `onExpiry`.
    template <typename Self>
    void startTimer(TimerId& field, char letter, std::int64_t delayMs, void (Self::*onExpiry)()) {
        stopTimer(field);
        auto self = std::static_pointer_cast<Self>(shared_from_this());
        field = startTimerFor(letter, delayMs, [self, &field, onExpiry] {
            field = kNoTimer;
            ((*self).*onExpiry)();
        });
    }
    // Clears the timer in `field` (if any) and sets the field to kNoTimer.
    void stopTimer(TimerId& field);

    EventLoop& loop() const;
    Logger& logger() const;

private:
    TimerId startTimerFor(char letter, std::int64_t delayMs, std::function<void()> onExpiry);

    TransactionUa* ua_;
    SocketTransport* transport_;
    std::string id_;
    std::optional<TransactionState> state_;
};

}  // namespace ortane
