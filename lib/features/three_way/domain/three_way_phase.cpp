/*
 * Turns a step of the three-way flow into fixed text through one switch without a default.
 */
#include "lib/features/three_way/domain/three_way_phase.h"

namespace nembra {

QString threeWayPhaseName(ThreeWayPhase phase) {
    switch (phase) {
        case ThreeWayPhase::idle:
            return QStringLiteral("idle");
        case ThreeWayPhase::preparing:
            return QStringLiteral("preparing");
        case ThreeWayPhase::selecting:
            return QStringLiteral("selecting");
        case ThreeWayPhase::dialing:
            return QStringLiteral("dialing");
        case ThreeWayPhase::consulting:
            return QStringLiteral("consulting");
        case ThreeWayPhase::merging:
            return QStringLiteral("merging");
        case ThreeWayPhase::connected:
            return QStringLiteral("connected");
        // Ending leaves the switch for the shared return below, so a value outside the enumerators
        // also reads as "ending" and no path lacks a result.
        case ThreeWayPhase::ending:
            break;
    }
    return QStringLiteral("ending");
}

}  // namespace nembra
