#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <exception>
#include <optional>
#include <stdexcept>

namespace nembra::testing {

// Drives the Qt event loop until `task` has finished, then gives its value or rethrows its
// failure. Gives up with std::runtime_error after `limitMs`, so a hung task fails the test
// instead of hanging it. Needs a QCoreApplication.
template <typename T>
T runTask(QCoro::Task<T> task, int limitMs = 20'000) {
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    auto waiter = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await task);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    auto waiting = waiter();
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done) {
        if (elapsed.elapsed() > limitMs) {
            throw std::runtime_error("the task did not finish in time");
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return std::move(*result);
}

inline void runTask(QCoro::Task<> task, int limitMs = 20'000) {
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await inner;
        co_return true;
    };
    runTask(wrapped(std::move(task)), limitMs);
}

}  // namespace nembra::testing
