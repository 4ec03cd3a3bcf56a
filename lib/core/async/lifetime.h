#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace nembra {

// Thrown into a coroutine at the point where it would resume into an owner that is gone. It
// unwinds the coroutine and whoever awaits it; `detachTask` ends such a task quietly. It is no
// std::exception, so handlers of real failures let it pass.
struct OwnerGone {};

// A weak look at a Lifetime: alive while the owner lives and, where the owner renews its
// lifetime (a new session), while the generation it was taken in is current. Cheap to copy.
class LifetimeGuard {
public:
    LifetimeGuard() = default;

    bool alive() const {
        const std::shared_ptr<const std::uint64_t> generation = generation_.lock();
        return generation && *generation == taken_;
    }
    explicit operator bool() const { return alive(); }

    // Throws OwnerGone once the owner is gone.
    void check() const {
        if (!alive()) {
            throw OwnerGone{};
        }
    }

    // `callback` wrapped so that it runs only while the owner lives.
    template <class Callback>
    auto bind(Callback callback) const {
        return [guard = *this, callback = std::move(callback)](auto&&... arguments) mutable {
            if (guard.alive()) {
                callback(std::forward<decltype(arguments)>(arguments)...);
            }
        };
    }

private:
    friend class Lifetime;
    LifetimeGuard(std::weak_ptr<const std::uint64_t> generation, std::uint64_t taken)
        : generation_(std::move(generation)), taken_(taken) {}

    std::weak_ptr<const std::uint64_t> generation_;
    std::uint64_t taken_ = 0;
};

// The one token of an object whose asynchronous work may outlive it. The owner holds it as its
// last member, so its guards end before anything else of the owner is destroyed; work that
// resumes later looks through a guard (`guarded`, `LifetimeGuard::bind`) and never touches the
// owner once it is gone.
class Lifetime {
public:
    Lifetime() : generation_(std::make_shared<std::uint64_t>(0)) {}
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    LifetimeGuard guard() const {
        if (!generation_) {
            return {};
        }
        return LifetimeGuard(generation_, *generation_);
    }
    bool ended() const { return !generation_; }

    // Ends every guard taken so far; guards taken from now on belong to the new generation.
    void renew() {
        if (generation_) {
            ++*generation_;
        }
    }
    // Ends every guard for good: the owner is disposed before it is destroyed.
    void end() { generation_.reset(); }

private:
    std::shared_ptr<std::uint64_t> generation_;
};

// Awaits `task`, then resumes the caller only while `guard` is alive: once the owner is gone
// the caller unwinds with OwnerGone instead of seeing the task's value or failure.
template <class T>
[[nodiscard]] QCoro::Task<T> guarded(QCoro::Task<T> task, LifetimeGuard guard) {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Stored> value;
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            value.emplace();
        } else {
            value.emplace(co_await std::move(task));
        }
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    guard.check();
    if (failure) {
        std::rethrow_exception(failure);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*value);
    }
}

// How a task ended: `error` is its failure, null when it succeeded.
struct TaskFailure {
    std::exception_ptr error;
    explicit operator bool() const { return bool(error); }
};

// The failure `task` ends with; OwnerGone goes on to the caller. Lets a coroutine handle a
// failure without a catch-all that would also catch the owner's end.
template <class T>
[[nodiscard]] QCoro::Task<TaskFailure> caughtFailure(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        co_return TaskFailure{std::current_exception()};
    }
    co_return TaskFailure{};
}

}  // namespace nembra
