#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "lib/core/observe/listener_subscription.h"

namespace nembra {

// Listeners called in the order they were added. A listener may add or remove listeners (itself
// included) while it is called: one removed during a round is not called later in that round,
// one added is called from the next round on. close() removes every listener for good.
template <typename... Args>
class ListenerList {
public:
    using Listener = std::function<void(const Args&...)>;

    ListenerList() = default;
    ListenerList(const ListenerList&) = delete;
    ListenerList& operator=(const ListenerList&) = delete;
    ~ListenerList() { close(); }

    [[nodiscard]] ListenerSubscription add(Listener listener) {
        if (entries_->closed) {
            return {};
        }
        auto entry = std::make_shared<Entry>(Entry{std::move(listener), true});
        entries_->list.push_back(entry);
        std::weak_ptr<Entries> weakEntries = entries_;
        std::weak_ptr<Entry> weakEntry = entry;
        return ListenerSubscription([weakEntries, weakEntry] {
            auto entries = weakEntries.lock();
            auto entry = weakEntry.lock();
            if (!entries || !entry) {
                return;
            }
            entry->live = false;
            std::erase(entries->list, entry);
        });
    }

    void notify(const Args&... args) {
        // A listener may destroy the list's owner; keep what this round needs alive.
        auto entries = entries_;
        const auto round = entries->list;
        for (const auto& entry : round) {
            if (entry->live && !entries->closed) {
                entry->listener(args...);
            }
        }
    }

    void close() {
        entries_->closed = true;
        for (const auto& entry : entries_->list) {
            entry->live = false;
        }
        entries_->list.clear();
    }

    bool closed() const { return entries_->closed; }
    bool empty() const { return entries_->list.empty(); }

private:
    struct Entry {
        Listener listener;
        bool live;
    };
    struct Entries {
        std::vector<std::shared_ptr<Entry>> list;
        bool closed = false;
    };

    std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
};

}  // namespace nembra
