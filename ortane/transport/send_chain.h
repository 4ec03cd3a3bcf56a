#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "ortane/platform/event_loop.h"

namespace ortane {

// The outgoing messages of one socket connection, written strictly one after the other in the
// order they were queued, each on a later turn of the loop after `delay` (0: the next turn).
// Each message carries the generation it was queued in; the owner's `write` drops one of an
// older generation.
class SendChain {
public:
    // Writes the message, or drops it; false when the connection failed, which stops the chain.
    using Write = std::function<bool(int generation, const std::string& text)>;

    SendChain(EventLoop& loop, std::chrono::milliseconds delay, Write write);
    ~SendChain();

    SendChain(const SendChain&) = delete;
    SendChain& operator=(const SendChain&) = delete;

    void push(int generation, std::string text);
    // Forgets every queued message.
    void clear() { queued_.clear(); }

private:
    struct Queued {
        int generation;
        std::string text;
    };

    void schedule();
    void writeNext();

    EventLoop& loop_;
    std::chrono::milliseconds delay_;
    Write write_;
    std::deque<Queued> queued_;
    bool scheduled_ = false;
    // Lets a scheduled step, or a write that ended the owner, know whether this chain still exists.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace ortane
