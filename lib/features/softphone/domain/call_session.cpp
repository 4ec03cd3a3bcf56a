/*
 * Builds a call's view value and derives changed copies from it, leaving the original untouched.
 */
#include "lib/features/softphone/domain/call_session.h"

#include <utility>

#include "lib/features/voice/domain/record_changes.h"

namespace nembra {

CallSession::CallSession(Fields fields) : fields_(std::move(fields)) {}

// Number and direction have no counterpart in Changes, so a copy keeps both; describing another
// call needs a new CallSession built from Fields.
CallSession CallSession::copyWith(const Changes& changes) const {
    Fields copy = fields_;
    replaceIfGiven(copy.name, changes.name);
    replaceIfGiven(copy.initials, changes.initials);
    replaceIfGiven(copy.phase, changes.phase);
    replaceIfGiven(copy.contactContext, changes.contactContext);
    replaceIfGiven(copy.contactEmail, changes.contactEmail);
    replaceIfGiven(copy.contactSource, changes.contactSource);
    replaceIfGiven(copy.isMuted, changes.isMuted);
    replaceIfGiven(copy.isHeld, changes.isHeld);
    return CallSession(std::move(copy));
}

}  // namespace nembra
