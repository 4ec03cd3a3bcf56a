#pragma once

#include <functional>
#include <utility>

namespace nembra {

// Keeps a listener registered while it lives; destroying or resetting it removes the listener.
// Safe to outlive the list it came from.
class ListenerSubscription {
public:
    ListenerSubscription() = default;
    explicit ListenerSubscription(std::function<void()> remove) : remove_(std::move(remove)) {}
    ~ListenerSubscription() { reset(); }

    ListenerSubscription(ListenerSubscription&& other) noexcept
        : remove_(std::exchange(other.remove_, nullptr)) {}
    ListenerSubscription& operator=(ListenerSubscription&& other) noexcept {
        if (this != &other) {
            reset();
            remove_ = std::exchange(other.remove_, nullptr);
        }
        return *this;
    }
    ListenerSubscription(const ListenerSubscription&) = delete;
    ListenerSubscription& operator=(const ListenerSubscription&) = delete;

    void reset() {
        if (auto remove = std::exchange(remove_, nullptr)) {
            remove();
        }
    }

private:
    std::function<void()> remove_;
};

}  // namespace nembra
