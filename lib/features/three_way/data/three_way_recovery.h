#pragma once

#include <QString>
#include <optional>

namespace nembra {

// What the three-way controller needs to find a conference operation again after a restart.
struct ThreeWayRecovery {
    QString requestId;
    // None until the conference backend has named the operation.
    std::optional<QString> operationId;

    bool operator==(const ThreeWayRecovery&) const = default;
};

}  // namespace nembra
