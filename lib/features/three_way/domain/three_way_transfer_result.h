#pragma once

#include <QString>
#include <optional>

namespace nembra {

// The outcome of handing one call leg to a conference bridge.
struct ThreeWayTransferResult {
    // The far end accepted the transfer.
    bool accepted = false;
    // No final answer was obtained: a time-out, an error or an unknown outcome.
    bool indeterminate = false;
    // The SIP status that decided it.
    std::optional<int> statusCode;
    std::optional<QString> message;

    static ThreeWayTransferResult acceptedResult() { return {.accepted = true}; }
    static ThreeWayTransferResult unknownResult() { return {.indeterminate = true}; }

    bool operator==(const ThreeWayTransferResult&) const = default;
};

}  // namespace nembra
