#pragma once

#include <functional>
#include <map>

namespace nembra::testing {

// The listener registry of a fake view source: listeners are told on `notify()`.
class FakeChangeListeners {
public:
    int add(std::function<void()> listener) {
        listeners_.emplace(++last_, std::move(listener));
        return last_;
    }
    void remove(int id) { listeners_.erase(id); }
    bool empty() const { return listeners_.empty(); }
    void notify() const {
        const auto snapshot = listeners_;
        for (const auto& [id, listener] : snapshot) {
            listener();
        }
    }

private:
    std::map<int, std::function<void()>> listeners_;
    int last_ = 0;
};

}  // namespace nembra::testing
