#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QStringList>
#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include "lib/core/storage/database_worker.h"
#include "lib/core/storage/sql_connection.h"
#include "lib/core/storage/sql_errors.h"

namespace nembra {

// A listener's hold on a watched query; destroying it ends the deliveries, including those
// already on their way.
class QueryWatch {
public:
    virtual ~QueryWatch() = default;
};

// The event loop's side of the database: work is handed to the one worker thread that owns
// the connection, and every result or failure comes back to the loop (queued onto a context
// object living there) before a caller sees it. Failures are rethrown where the caller awaits.
//
// Work functions run on the worker: they may use only the connection and the values they
// captured, never objects of the loop.
class QueryExecutor {
public:
    // `connect` opens and keys the file on the worker, before the first statement and again
    // after a failed attempt.
    explicit QueryExecutor(DatabaseWorker::Opener connect);
    ~QueryExecutor();
    QueryExecutor(const QueryExecutor&) = delete;
    QueryExecutor& operator=(const QueryExecutor&) = delete;

    // Runs once right after every successful `connect` (the schema's creation or upgrade). Set
    // it before the first statement.
    void setMigration(std::function<void(SqlConnection&)> migration);

    template <class T>
    [[nodiscard]] QCoro::Task<T> read(std::function<T(SqlConnection&)> work);

    // A write to `tables`: once it has committed, every watch on one of them is refreshed.
    template <class T>
    [[nodiscard]] QCoro::Task<T> write(QStringList tables, std::function<T(SqlConnection&)> work);

    // Makes, on the loop, the work of one refresh of a watch (so it can capture the time).
    template <class T>
    using QueryFactory = std::function<std::function<T(SqlConnection&)>()>;

    // Delivers the query's result at once and again after every committed write to one of
    // `tables`, on the loop, until the returned hold is destroyed.
    template <class T>
    std::unique_ptr<QueryWatch> watch(QStringList tables, QueryFactory<T> makeQuery,
                                      std::function<void(const T&)> onResult,
                                      std::function<void(std::exception_ptr)> onError);

    // Finishes the queued work and ends the worker; later calls fail with DatabaseStateError.
    void close();
    bool isClosed() const { return closed_; }

private:
    template <class T>
    class Call;
    struct WatchEntry {
        QStringList tables;
        std::function<void()> refresh;
    };
    struct WatchRegistry {
        std::map<quint64, std::shared_ptr<WatchEntry>> entries;
        quint64 nextId = 1;
    };
    class WatchHold;

    // Hands `job` to the worker; false when the executor is closed.
    bool post(DatabaseWorker::Job job);
    // Runs `action` on the loop, queued.
    void deliver(std::function<void()> action);
    void tablesChanged(const QStringList& tables);
    std::unique_ptr<QueryWatch> addWatch(QStringList tables, std::function<void()> refresh);

    static DatabaseStateError closedError();

    DatabaseWorker::Opener connect_;
    std::function<void(SqlConnection&)> migration_;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<DatabaseWorker> worker_;
    std::shared_ptr<WatchRegistry> watches_ = std::make_shared<WatchRegistry>();
    bool closed_ = false;
};

// One piece of work awaited from the loop.
template <class T>
class QueryExecutor::Call {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    Call(QueryExecutor& executor, std::function<T(SqlConnection&)> work, QStringList touched)
        : executor_(executor), work_(std::move(work)), touched_(std::move(touched)) {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> waiter) {
        state_->waiter = waiter;
        QueryExecutor* executor = &executor_;
        DatabaseWorker::Job job{
            [state = state_, work = std::move(work_), executor](SqlConnection& connection) {
                if constexpr (std::is_void_v<T>) {
                    work(connection);
                    state->value.emplace();
                } else {
                    state->value.emplace(work(connection));
                }
                executor->deliver([state, executor] { finish(*executor, *state); });
            },
            [state = state_, executor](std::exception_ptr error) {
                state->error = error;
                executor->deliver([state, executor] { finish(*executor, *state); });
            }};
        state_->touched = touched_;
        if (!executor_.post(std::move(job))) {
            state_->error = std::make_exception_ptr(closedError());
            return false;
        }
        return true;
    }

    T await_resume() {
        if (state_->error) {
            std::rethrow_exception(state_->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*state_->value);
        }
    }

private:
    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
        QStringList touched;
        std::coroutine_handle<> waiter;
    };

    static void finish(QueryExecutor& executor, State& state) {
        if (!state.error && !state.touched.isEmpty()) {
            executor.tablesChanged(state.touched);
        }
        state.waiter.resume();
    }

    QueryExecutor& executor_;
    std::function<T(SqlConnection&)> work_;
    QStringList touched_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

template <class T>
[[nodiscard]] QCoro::Task<T> QueryExecutor::read(std::function<T(SqlConnection&)> work) {
    // The awaitable is a named local: g++ 12 mishandles temporaries inside co_await.
    Call<T> call(*this, std::move(work), QStringList());
    co_return co_await call;
}

template <class T>
[[nodiscard]] QCoro::Task<T> QueryExecutor::write(QStringList tables,
                                                  std::function<T(SqlConnection&)> work) {
    Call<T> call(*this, std::move(work), std::move(tables));
    co_return co_await call;
}

template <class T>
std::unique_ptr<QueryWatch> QueryExecutor::watch(QStringList tables, QueryFactory<T> makeQuery,
                                                 std::function<void(const T&)> onResult,
                                                 std::function<void(std::exception_ptr)> onError) {
    using Listeners =
        std::pair<std::function<void(const T&)>, std::function<void(std::exception_ptr)>>;
    // Only the watch's entry holds the listeners; the worker's jobs hold them weakly, so the
    // listeners (and what they capture) never die on the worker, and a delivery that arrives
    // after the hold is gone calls nothing.
    auto listeners = std::make_shared<Listeners>(std::move(onResult), std::move(onError));
    auto refresh = [this, makeQuery = std::move(makeQuery), listeners]() {
        const std::weak_ptr<Listeners> wanted = listeners;
        std::function<T(SqlConnection&)> query = makeQuery();
        const auto fail = [this, wanted](std::exception_ptr error) {
            deliver([wanted, error] {
                if (const auto current = wanted.lock()) {
                    current->second(error);
                }
            });
        };
        const auto run = [this, query, wanted](SqlConnection& connection) {
            auto result = std::make_shared<T>(query(connection));
            deliver([wanted, result] {
                if (const auto current = wanted.lock()) {
                    current->first(*result);
                }
            });
        };
        const bool posted = post(DatabaseWorker::Job{run, fail});
        if (!posted) {
            fail(std::make_exception_ptr(closedError()));
        }
    };
    return addWatch(std::move(tables), std::move(refresh));
}

}  // namespace nembra
