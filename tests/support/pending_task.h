#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "support/qt_test_application.h"

namespace nembra::testing {

// Where a started operation stands; `done` once it returned or failed.
template <typename T>
struct Pending {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> settleInto(QCoro::Task<T> task, std::shared_ptr<Pending<T>> pending) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            pending->value.emplace();
        } else {
            pending->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        pending->error = std::current_exception();
    }
    pending->done = true;
}

// Starts an operation without waiting for it.
template <typename T>
std::shared_ptr<Pending<T>> start(QCoro::Task<T>&& task) {
    auto pending = std::make_shared<Pending<T>>();
    settleInto(std::move(task), pending);
    return pending;
}

// Runs the event loop until the operation ends (at most 10 s); rethrows its failure.
template <typename T>
typename Pending<T>::Value finish(const std::shared_ptr<Pending<T>>& pending) {
    if (!processEventsUntil([&] { return pending->done; })) {
        throw std::runtime_error("the operation did not finish");
    }
    if (pending->error) {
        std::rethrow_exception(pending->error);
    }
    return *pending->value;
}

template <typename T>
typename Pending<T>::Value run(QCoro::Task<T>&& task) {
    return finish(start(std::move(task)));
}

}  // namespace nembra::testing
