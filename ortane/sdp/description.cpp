/*
 * Looks at the section first and falls back to the session part, so a session-level direction
 * counts only where the section has none.
 */
#include "ortane/sdp/description.h"

namespace ortane::sdp {

MediaDirection effectiveDirection(const Description& description, const MediaSection& section) {
    return section.direction().value_or(
        description.session.direction().value_or(MediaDirection::sendrecv));
}

}  // namespace ortane::sdp
