#pragma once

#include <QString>

namespace nembra {

// Whether three-way calling can start for the configured device.
enum class ThreeWayReadiness { unavailable, preparing, ready, failed };

// The step of the current three-way flow.
enum class ThreeWayPhase {
    idle,
    preparing,
    selecting,
    dialing,
    consulting,
    merging,
    connected,
    ending
};

// The phase's name as the views read it ("idle", "preparing", …).
QString threeWayPhaseName(ThreeWayPhase phase);

}  // namespace nembra
