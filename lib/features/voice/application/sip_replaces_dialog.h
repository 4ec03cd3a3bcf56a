#pragma once

#include <string>

#include "ortane/session/refer_subscriber.h"

namespace nembra {

// The dialog an attended transfer asks the transfer target to replace; no part is ever empty.
struct SipReplacesDialog {
    std::string callId;
    std::string fromTag;
    std::string toTag;

    // The form the stack's REFER sender reads.
    ortane::ReplacesDialog toStack() const {
        return {.call_id = callId, .to_tag = toTag, .from_tag = fromTag};
    }

    bool operator==(const SipReplacesDialog&) const = default;
};

}  // namespace nembra
