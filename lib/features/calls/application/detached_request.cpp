/*
 * Runs a request inside a wrapper coroutine that nobody awaits. The log is taken by reference, so
 * it must outlive the request.
 */
#include "lib/features/calls/application/detached_request.h"

#include <exception>

#include "lib/core/diagnostics/app_log.h"

namespace nembra {
namespace {

QCoro::Task<> awaitLogged(QCoro::Task<> request, AppLog& log, LogSource source, QString operation,
                          std::shared_ptr<void> keep) {
    try {
        co_await std::move(request);
    } catch (...) {
        // No caller could receive an exception from here, so the failure ends in the log and the
        // steps below still run.
        log.error(source, operation, std::current_exception());
    }
    keep.reset();
}

}  // namespace

void runDetached(QCoro::Task<> request, AppLog& log, LogSource source, QString operation,
                 std::shared_ptr<void> keep) {
    // The wrapper starts at once and frees itself when it ends.
    awaitLogged(std::move(request), log, source, std::move(operation), std::move(keep));
}

}  // namespace nembra
