#pragma once

#include <functional>
#include <map>
#include <memory>

#include "lib/core/async/lifetime.h"
#include "lib/core/observe/listener_subscription.h"

namespace nembra {

// An object whose readers take its current values after each notification. A listener added or
// removed while listeners are being told takes effect from the next notification; a removed
// listener is never called again.
class ChangeNotifier {
public:
    using Listener = std::function<void()>;
    using ListenerId = int;

    ChangeNotifier() = default;
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;
    virtual ~ChangeNotifier() = default;

    ListenerId addListener(Listener listener) {
        const ListenerId id = ++lastId_;
        listeners_.emplace(id, std::make_shared<Listener>(std::move(listener)));
        return id;
    }
    void removeListener(ListenerId id) { listeners_.erase(id); }
    // The listener stays registered while the subscription lives; the subscription may outlive
    // this notifier.
    [[nodiscard]] ListenerSubscription subscribe(Listener listener) {
        const ListenerId id = addListener(std::move(listener));
        return ListenerSubscription(
            notifierLifetime_.guard().bind([this, id] { removeListener(id); }));
    }
    bool hasListeners() const { return !listeners_.empty(); }

protected:
    void notifyListeners() {
        if (notifierDisposed_) {
            return;
        }
        const std::map<ListenerId, std::shared_ptr<Listener>> snapshot = listeners_;
        for (const auto& [id, listener] : snapshot) {
            if (listeners_.count(id) > 0) {
                (*listener)();
            }
        }
    }
    // No listener is told anything afterwards.
    void disposeNotifier() {
        notifierDisposed_ = true;
        listeners_.clear();
    }

private:
    std::map<ListenerId, std::shared_ptr<Listener>> listeners_;
    ListenerId lastId_ = 0;
    bool notifierDisposed_ = false;
    Lifetime notifierLifetime_;
};

}  // namespace nembra
