/*
 * Passes jobs from other threads through a locked queue to one thread, which opens the connection
 * on first need and runs them. Stopping refuses new jobs but lets the queued ones finish.
 */
#include "lib/core/storage/database_worker.h"

namespace nembra {

// The thread starts here, which works because thread_ is declared last and the members that loop()
// uses already exist.
DatabaseWorker::DatabaseWorker(Opener opener)
    : opener_(std::move(opener)), thread_([this] { loop(); }) {}

DatabaseWorker::~DatabaseWorker() {
    stop();
}

bool DatabaseWorker::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return false;
        }
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void DatabaseWorker::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void DatabaseWorker::loop() {
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Tests the queue, not stopping_, so jobs posted before the stop still run.
            if (queue_.empty()) {
                break;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        runOne(job);
    }
    connection_.close();
}

void DatabaseWorker::runOne(Job& job) {
    try {
        if (!opened_) {
            try {
                opener_(connection_);
            } catch (...) {
                // Clears a half-open connection, as opened_ stays false and the next job calls the
                // opener again.
                connection_.close();
                throw;
            }
            opened_ = true;
        }
        job.run(connection_);
    } catch (...) {
        job.fail(std::current_exception());
    }
}

}  // namespace nembra
