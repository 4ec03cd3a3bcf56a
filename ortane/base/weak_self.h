#pragma once

#include <memory>
#include <utility>

namespace ortane {

// A handle that callbacks hold to an object which may be gone by the time they run: events of
// transactions, timers and other objects' event managers can outlive their subscriber. The owner
// keeps a WeakSelf as a member; bind() wraps a function of the owner into a callable that does
// nothing once the owner is destroyed.
template <typename T>
class WeakSelf {
public:
    explicit WeakSelf(T& self) : self_(std::make_shared<T*>(&self)) {}

    WeakSelf(const WeakSelf&) = delete;
    WeakSelf& operator=(const WeakSelf&) = delete;

    // `fn` is called as fn(T&, arguments...).
    template <typename Fn>
    auto bind(Fn fn) const {
        return [weak = std::weak_ptr<T*>(self_), fn = std::move(fn)](auto&&... arguments) {
            if (auto self = weak.lock()) {
                fn(**self, std::forward<decltype(arguments)>(arguments)...);
            }
        };
    }

    // Empty once the owner is gone.
    std::weak_ptr<T*> handle() const { return self_; }

private:
    std::shared_ptr<T*> self_;
};

}  // namespace ortane
