#pragma once

#include <memory>

#include "ortane/platform/event_loop.h"

namespace ortane {

class TransactionBase;
class UaContext;

// What a transaction needs of the user agent that owns it: the user agent as messages see it
// (settings, logger, random source), the loop its timers run on, and the two calls that register
// it in the user agent's TransactionBag and take it out again.
class TransactionUa {
public:
    virtual ~TransactionUa() = default;

    virtual UaContext& context() = 0;
    virtual EventLoop& loop() = 0;

    // Adds `transaction` to the bag, then emits EventNewTransaction. Never fails.
    virtual void newTransaction(std::shared_ptr<TransactionBase> transaction) = 0;
    // Removes `transaction` from the bag (nothing happens when it is absent), then emits
    // EventTransactionDestroyed. Called at every end of a transaction, possibly more than once.
    virtual void destroyTransaction(TransactionBase& transaction) = 0;
};

}  // namespace ortane
