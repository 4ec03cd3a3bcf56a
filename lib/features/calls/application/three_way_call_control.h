#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "lib/core/observe/listener_list.h"
#include "lib/features/three_way/domain/three_way_phase.h"

namespace nembra {

// What the call controller reads and calls of the three-way controller: its phase, readiness
// with its message, working flag and error; the conference's participant count; whether a flow
// can begin; begin, end all and the retry of a failed set-up.
class ThreeWayCallControl {
public:
    virtual ~ThreeWayCallControl() = default;

    virtual ThreeWayPhase phase() const = 0;
    virtual ThreeWayReadiness readiness() const = 0;
    // Why three-way calling is not ready, when it says.
    virtual std::optional<QString> readinessMessage() const = 0;
    // A request of the flow is under way.
    virtual bool working() const = 0;
    virtual std::optional<QString> error() const = 0;
    virtual bool canBegin() const = 0;
    // The entries of the backend operation's participant list; 0 without an operation.
    virtual int participantCount() const = 0;

    // Holds the caller and moves on to choosing the added caller.
    [[nodiscard]] virtual QCoro::Task<> begin() = 0;
    // Ends every call of the conference.
    [[nodiscard]] virtual QCoro::Task<> endAll() = 0;
    // Prepares readiness again after a failed set-up.
    [[nodiscard]] virtual QCoro::Task<> retryProvisioning() = 0;

    [[nodiscard]] virtual ListenerSubscription addChangeListener(
        std::function<void()> listener) = 0;
};

}  // namespace nembra
