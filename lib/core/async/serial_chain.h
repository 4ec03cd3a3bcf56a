#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

#include "lib/core/async/async_outcome.h"
#include "lib/core/async/lifetime.h"

namespace nembra {

// Work that must never overlap. Each step starts once every step queued before it has
// finished, successfully or not; its own result or failure goes to its caller, and the chain
// goes on after a failure. A step takes its place in the queue when `run` is called, before
// `run` first waits, so steps run in the order they were asked for. A step never starts
// inside the call that queued it, not even on an idle chain: it starts on a later turn of the
// event loop, after the code that queued it has run on, so what a step checks at its start
// sees everything its caller did next.
//
// The chain is a member of the object its steps work on: once the chain is destroyed, a step
// queued on it never starts, and its caller unwinds with OwnerGone. Event loop only.
class SerialChain {
public:
    template <class T>
    using Step = std::function<QCoro::Task<T>()>;

    SerialChain() { tail_.resolve({}); }

    SerialChain(const SerialChain&) = delete;
    SerialChain& operator=(const SerialChain&) = delete;

    template <class T>
    [[nodiscard]] QCoro::Task<T> run(Step<T> step) {
        using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
        const LifetimeGuard chain = lifetime_.guard();
        const AsyncDone previous = tail_;
        AsyncDone mine;
        tail_ = mine;
        co_await laterTurn();
        co_await previous;
        if (!chain) {
            mine.resolve({});
            throw OwnerGone{};
        }
        std::optional<Stored> result;
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await step();
                result.emplace();
            } else {
                result.emplace(co_await step());
            }
        } catch (...) {
            failure = std::current_exception();
        }
        mine.resolve({});
        if (failure) {
            std::rethrow_exception(failure);
        }
        if constexpr (!std::is_void_v<T>) {
            co_return std::move(*result);
        }
    }

    // Every queued step has finished.
    bool isIdle() const { return tail_.isSettled(); }

private:
    // The turn comes even when the chain is gone by then, so no step is left waiting for good.
    static AsyncDone laterTurn() {
        AsyncDone turn;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [turn]() mutable { turn.resolve({}); },
            Qt::QueuedConnection);
        return turn;
    }

    AsyncDone tail_;
    Lifetime lifetime_;
};

}  // namespace nembra
