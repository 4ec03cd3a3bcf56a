#pragma once

#include <utility>

#include "lib/features/three_way/domain/three_way_transfer_result.h"

namespace nembra {

// The outcome of one REFER: accepted by the transfer target, refused, or indeterminate when no
// final answer came in time or the dialog went away first. `message` is the user-facing
// sentence of every outcome but acceptance.
struct SipReferResult : ThreeWayTransferResult {
    static SipReferResult of(bool accepted, bool indeterminate, std::optional<int> statusCode,
                             std::optional<QString> message) {
        SipReferResult result;
        result.accepted = accepted;
        result.indeterminate = indeterminate;
        result.statusCode = statusCode;
        result.message = std::move(message);
        return result;
    }
};

}  // namespace nembra
