#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "lib/core/storage/sql_connection.h"

namespace nembra {

// The one thread that owns the database connection. Jobs run in the order they were posted;
// before the first job (and again after a failed attempt) the worker opens the connection with
// the opener it was given. A job's failures, and a failure to open, go to the job's own
// failure handler; the worker never drops one.
class DatabaseWorker {
public:
    struct Job {
        std::function<void(SqlConnection&)> run;
        std::function<void(std::exception_ptr)> fail;
    };
    using Opener = std::function<void(SqlConnection&)>;

    explicit DatabaseWorker(Opener opener);
    // Finishes the queued jobs, closes the connection and joins the thread.
    ~DatabaseWorker();
    DatabaseWorker(const DatabaseWorker&) = delete;
    DatabaseWorker& operator=(const DatabaseWorker&) = delete;

    // Returns false when the worker has stopped; the job is then not run.
    bool post(Job job);
    void stop();

private:
    void loop();
    void runOne(Job& job);

    Opener opener_;
    SqlConnection connection_;
    bool opened_ = false;  // touched only by the worker thread

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace nembra
