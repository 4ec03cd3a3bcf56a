#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <vector>

namespace nembra {

class SessionController;

// One step of building the application's services, in the order they must come into being.
struct BootstrapStep {
    QString name;
    std::function<QCoro::Task<>()> build;
    // Undoes the step when a later one fails; empty when the step needs no undoing.
    std::function<QCoro::Task<>()> release;
};

// The application's long-lived services, built step by step and owned here. The composition
// root runs the steps and, from then on, reaches everything through the session controller.
class AppServices {
public:
    virtual ~AppServices() = default;

    virtual std::vector<BootstrapStep> steps() = 0;
    // Only once every step has been built.
    virtual SessionController& controller() = 0;
    // Disposes the session controller, which disposes what it follows.
    virtual void disposeController() = 0;
    virtual QCoro::Task<> closeDatabase() = 0;
};

}  // namespace nembra
