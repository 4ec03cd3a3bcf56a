#pragma once

#include <QCoro/QCoroTask>
#include <memory>

#include "lib/app/app_services.h"

namespace nembra {

class AppLog;

// The composition root: builds every long-lived service in a fixed order, waits until the
// session controller has loaded the saved state, and owns the result for the life of the
// window. When a step fails, what was built is released in reverse order (the controller
// disposed, the database closed) before the failure passes on, so a retry starts from nothing.
class AppBootstrap {
public:
    [[nodiscard]] static QCoro::Task<std::unique_ptr<AppBootstrap>> create(
        std::unique_ptr<AppServices> services, AppLog& log);
    ~AppBootstrap();

    AppBootstrap(const AppBootstrap&) = delete;
    AppBootstrap& operator=(const AppBootstrap&) = delete;

    SessionController& controller() { return services_->controller(); }
    std::optional<ShellServices> shellServices() { return services_->shellServices(); }
    StartupRepairs repairs() const { return services_->repairs(); }

    // Disposes the controller and closes the database; later calls do nothing.
    [[nodiscard]] QCoro::Task<> dispose();
    bool isDisposed() const { return disposed_; }

private:
    explicit AppBootstrap(std::unique_ptr<AppServices> services);

    std::unique_ptr<AppServices> services_;
    bool disposed_ = false;
};

}  // namespace nembra
