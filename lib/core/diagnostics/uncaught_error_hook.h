#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>

namespace nembra {

// Where errors end up that nobody caught or awaited: exceptions escaping event-loop callbacks
// and tasks that were started without a caller. One per process, owned by the composition root,
// which hands it to the code that detaches tasks or runs callbacks on the loop.
class UncaughtErrorHook {
public:
    // True when the handler dealt with the error itself.
    using Handler = std::function<bool(std::exception_ptr error, const QString& stackTrace)>;

    // Cleans a text before it is printed (the log's redactor); none prints as it stands.
    using Clean = std::function<QString(const QString&)>;

    // Errors no handler claims are printed to `console`, cleaned by `clean`.
    explicit UncaughtErrorHook(std::ostream& console, Clean clean = {});
    ~UncaughtErrorHook();

    UncaughtErrorHook(const UncaughtErrorHook&) = delete;
    UncaughtErrorHook& operator=(const UncaughtErrorHook&) = delete;

    // Installs `handler` and returns the one it replaces (empty when there was none).
    Handler setHandler(Handler handler);

    // Hands `error` to the handler; unless the handler claims it, prints it.
    void report(std::exception_ptr error, const QString& stackTrace = {});

    // Runs `callback`, reporting whatever it throws instead of letting it reach the loop.
    void guard(const std::function<void()>& callback);

    // The one way to let a task run on without anyone awaiting it: a failure it ends with is
    // reported, named after `operation`; a task whose owner went first (OwnerGone) ends quietly.
    void detach(QCoro::Task<> task, QString operation);
    template <class T>
    void detach(QCoro::Task<T> task, QString operation) {
        detach(withoutValue(std::move(task)), std::move(operation));
    }

private:
    struct State;
    template <class T>
    static QCoro::Task<> withoutValue(QCoro::Task<T> task) {
        co_await std::move(task);
    }
    [[nodiscard]] static QCoro::Task<> awaitDetached(QCoro::Task<> task, QString operation,
                                                     std::weak_ptr<State> state);

    // Shared with detached tasks, which may finish after the hook is gone.
    std::shared_ptr<State> state_;
};

// The text of an exception for a console line: its what(), or "[unprintable error]".
QString uncaughtErrorText(const std::exception_ptr& error);

}  // namespace nembra
