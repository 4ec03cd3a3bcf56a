/*
 * Forwards the call controller's view of three-way calling to the three-way controller, held by
 * reference and not owned. State is read anew on each call and nothing is cached, so an answer is
 * only as current as the moment of asking.
 */
#include "lib/features/calls/application/three_way_controller_adapter.h"

#include "lib/features/three_way/application/three_way_controller.h"

namespace nembra {

ThreeWayControllerAdapter::ThreeWayControllerAdapter(ThreeWayController& controller)
    : controller_(controller) {}

ThreeWayPhase ThreeWayControllerAdapter::phase() const {
    return controller_.phase();
}

ThreeWayReadiness ThreeWayControllerAdapter::readiness() const {
    return controller_.readiness();
}

std::optional<QString> ThreeWayControllerAdapter::readinessMessage() const {
    return controller_.readinessMessage();
}

bool ThreeWayControllerAdapter::working() const {
    return controller_.working();
}

std::optional<QString> ThreeWayControllerAdapter::error() const {
    return controller_.error();
}

bool ThreeWayControllerAdapter::canBegin() const {
    return controller_.canBegin();
}

int ThreeWayControllerAdapter::participantCount() const {
    const auto& operation = controller_.operation();
    // The operation is tested before its list is read, since there may be none; three entries give
    // 3, no operation gives 0.
    return operation ? static_cast<int>(operation->participants.size()) : 0;
}

QCoro::Task<> ThreeWayControllerAdapter::begin() {
    return controller_.begin();
}

QCoro::Task<> ThreeWayControllerAdapter::endAll() {
    return controller_.endAll();
}

QCoro::Task<> ThreeWayControllerAdapter::retryProvisioning() {
    return controller_.retryProvisioning();
}

ListenerSubscription ThreeWayControllerAdapter::addChangeListener(std::function<void()> listener) {
    const auto id = controller_.addListener(std::move(listener));
    // The id and the controller reference are all that removal needs, so a subscription may
    // outlive this adapter.
    return ListenerSubscription([&controller = controller_, id] { controller.removeListener(id); });
}

}  // namespace nembra
