#pragma once

#include "lib/features/calls/application/three_way_call_control.h"

namespace nembra {

class ThreeWayController;

// The session's three-way controller as the call controller holds it. A
// subscription it hands out must end before the three-way controller goes.
class ThreeWayControllerAdapter final : public ThreeWayCallControl {
public:
    explicit ThreeWayControllerAdapter(ThreeWayController& controller);

    ThreeWayPhase phase() const override;
    ThreeWayReadiness readiness() const override;
    std::optional<QString> readinessMessage() const override;
    bool working() const override;
    std::optional<QString> error() const override;
    bool canBegin() const override;
    int participantCount() const override;
    [[nodiscard]] QCoro::Task<> begin() override;
    [[nodiscard]] QCoro::Task<> endAll() override;
    [[nodiscard]] QCoro::Task<> retryProvisioning() override;
    ListenerSubscription addChangeListener(std::function<void()> listener) override;

private:
    ThreeWayController& controller_;
};

}  // namespace nembra
