#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

#include "lib/features/softphone/domain/call_phase.h"
#include "lib/features/softphone/domain/recent_call.h"

namespace nembra {

// What the home screen reads of the session and call controllers, and the call it starts.
// Its model is told of every change by its owner (`HomeScreenModel::refresh`).
class HomeScreenSource {
public:
    virtual ~HomeScreenSource() = default;

    // The call history, newest first, as the session keeps it.
    virtual std::vector<RecentCall> recentCalls() const = 0;
    // The phase of the current call, none without one.
    virtual std::optional<CallPhase> callPhase() const = 0;
    // An outgoing call to `number`, shown as `name` with `initials`.
    [[nodiscard]] virtual QCoro::Task<void> startCall(QString name, QString number,
                                                      QString initials) = 0;
};

}  // namespace nembra
