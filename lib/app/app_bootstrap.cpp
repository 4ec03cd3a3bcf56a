/*
 * Runs the build steps one after another and hands out an AppBootstrap only when all have
 * succeeded. The count of finished steps links building to undoing: on failure it tells where the
 * backward release starts. The first failure is what the caller sees, while failures during
 * release are only logged.
 */
#include "lib/app/app_bootstrap.h"

#include "lib/core/diagnostics/app_log.h"

namespace nembra {

namespace {

QCoro::Task<> releaseBuilt(const std::vector<BootstrapStep>& steps, std::size_t built,
                           AppLog& log) {
    // With built at 3 this visits 2, 1, 0; the step that failed, at index 3, is not released.
    for (std::size_t index = built; index-- > 0;) {
        const BootstrapStep& step = steps[index];
        if (!step.release) {
            continue;
        }
        // Kept per step, so one failed release does not stop the earlier steps from being
        // released.
        std::exception_ptr failure;
        try {
            co_await step.release();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            log.write(LogSeverity::warning, LogSource::app, QStringLiteral("Operation failed"),
                      {.error = failure, .operation = QStringLiteral("app_bootstrap.release")});
        }
    }
}

}  // namespace

AppBootstrap::AppBootstrap(std::unique_ptr<AppServices> services)
    : services_(std::move(services)) {}

AppBootstrap::~AppBootstrap() = default;

QCoro::Task<std::unique_ptr<AppBootstrap>> AppBootstrap::create(
    std::unique_ptr<AppServices> services, AppLog& log) {
    const std::vector<BootstrapStep> steps = services->steps();
    std::size_t built = 0;
    std::exception_ptr failure;
    try {
        for (; built < steps.size(); ++built) {
            co_await steps[built].build();
        }
    } catch (...) {
        // Stored because co_await is not allowed inside a catch block, and releasing has to be
        // awaited.
        failure = std::current_exception();
    }
    if (failure) {
        log.write(LogSeverity::warning, LogSource::app, QStringLiteral("Operation failed"),
                  {.error = failure, .operation = QStringLiteral("app_bootstrap.create")});
        co_await releaseBuilt(steps, built, log);
        std::rethrow_exception(failure);
    }
    co_return std::unique_ptr<AppBootstrap>(new AppBootstrap(std::move(services)));
}

QCoro::Task<> AppBootstrap::dispose() {
    if (disposed_) {
        co_return;
    }
    // Set before the await, so a call made while the database is closing returns at once.
    disposed_ = true;
    services_->disposeController();
    co_await services_->closeDatabase();
}

}  // namespace nembra
