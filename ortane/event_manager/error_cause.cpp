/*
 * Renders a failure cause as one line of text, for instance "Code: [408], Cause: null, Reason:
 * null".
 */
#include "ortane/event_manager/error_cause.h"

namespace ortane {

std::string ErrorCause::toString() const {
    const std::string code = status_code ? std::to_string(*status_code) : "null";
    return "Code: [" + code + "], Cause: " + cause.value_or("null") +
           ", Reason: " + reason_phrase.value_or("null");
}

}  // namespace ortane
