#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace nembra {

// The result of one piece of work that any number of coroutines can wait for: each waiter gets
// its own copy of the value, or the failure rethrown. Copies share the same outcome, so the
// work that settles it may outlive the object that started it. Waiters resume, in the order
// they began to wait, inside the call that settles the outcome.
template <typename T>
class AsyncOutcome {
public:
    AsyncOutcome() : state_(std::make_shared<State>()) {}

    bool isSettled() const { return state_->settled; }

    void resolve(T value) {
        if (state_->settled) {
            return;
        }
        state_->value.emplace(std::move(value));
        settle();
    }

    void fail(std::exception_ptr error) {
        if (state_->settled) {
            return;
        }
        state_->error = std::move(error);
        settle();
    }

    bool sameAs(const AsyncOutcome& other) const { return state_ == other.state_; }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<typename AsyncOutcome::State> state)
            : state_(std::move(state)) {}
        bool await_ready() const noexcept { return state_->settled; }
        void await_suspend(std::coroutine_handle<> waiter) { state_->waiters.push_back(waiter); }
        T await_resume() const {
            if (state_->error) {
                std::rethrow_exception(state_->error);
            }
            return *state_->value;
        }

    private:
        std::shared_ptr<typename AsyncOutcome::State> state_;
    };

    Awaiter operator co_await() const { return Awaiter(state_); }

private:
    struct State {
        bool settled = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    void settle() {
        state_->settled = true;
        // A resumed waiter may drop the last other copy of this outcome.
        const std::shared_ptr<State> keep = state_;
        const std::vector<std::coroutine_handle<>> waiters = std::exchange(keep->waiters, {});
        for (std::coroutine_handle<> waiter : waiters) {
            waiter.resume();
        }
    }

    std::shared_ptr<State> state_;
};

// An outcome that carries no value, only completion or failure.
using AsyncDone = AsyncOutcome<std::monostate>;

}  // namespace nembra
