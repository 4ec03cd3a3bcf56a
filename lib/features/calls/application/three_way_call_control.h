#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "lib/features/three_way/domain/three_way_phase.h"
#include "lib/features/voice/application/listener_list.h"

namespace nembra {

// What the call controller reads and calls of the three-way controller: its phase, readiness,
// working flag and error; whether a flow can begin; begin and end all.
class ThreeWayCallControl {
public:
    virtual ~ThreeWayCallControl() = default;

    virtual ThreeWayPhase phase() const = 0;
    virtual ThreeWayReadiness readiness() const = 0;
    // A request of the flow is under way.
    virtual bool working() const = 0;
    virtual std::optional<QString> error() const = 0;
    virtual bool canBegin() const = 0;

    // Holds the caller and moves on to choosing the added caller.
    virtual QCoro::Task<> begin() = 0;
    // Ends every call of the conference.
    virtual QCoro::Task<> endAll() = 0;

    [[nodiscard]] virtual ListenerSubscription addChangeListener(
        std::function<void()> listener) = 0;
};

}  // namespace nembra
