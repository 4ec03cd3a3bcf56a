/*
 * Writes queued messages one per loop step: push() queues and schedules, the step writes the front
 * message, and a successful write schedules the next. scheduled_ keeps a second step from being
 * started while one is pending.
 */
#include "ortane/transport/send_chain.h"

namespace ortane {

SendChain::SendChain(EventLoop& loop, std::chrono::milliseconds delay, Write write)
    : loop_(loop), delay_(delay), write_(std::move(write)) {}

SendChain::~SendChain() = default;

void SendChain::push(int generation, std::string text) {
    queued_.push_back({generation, std::move(text)});
    schedule();
}

void SendChain::schedule() {
    if (scheduled_ || queued_.empty()) {
        return;
    }
    scheduled_ = true;
    auto step = [this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired()) {
            scheduled_ = false;
            writeNext();
        }
    };
    if (delay_.count() > 0) {
        loop_.startTimer(delay_, false, std::move(step));
    } else {
        loop_.post(std::move(step));
    }
}

void SendChain::writeNext() {
    if (queued_.empty()) {
        return;
    }
    Queued message = std::move(queued_.front());
    queued_.pop_front();
    const std::weak_ptr<int> alive = alive_;
    // A failed write may end the owner, and this chain with it.
    if (!write_(message.generation, message.text) || alive.expired()) {
        // No member may be touched once the chain is gone. After a failed write in a living chain,
        // the remaining messages stay queued until clear() or a later push().
        return;
    }
    schedule();
}

}  // namespace ortane
