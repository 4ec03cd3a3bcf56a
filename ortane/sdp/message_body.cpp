/*
 * Turns a failed parse into a warning and an empty description, so callers need no error path; an
 * empty body parses successfully and logs nothing.
 */
#include "ortane/sdp/message_body.h"

#include "ortane/base/logger.h"
#include "ortane/sdp/sdp_text.h"

namespace ortane::sdp {

Description parseMessageBody(std::string_view body, Logger& logger) {
    ParseResult parsed = parse(body);
    if (!parsed.ok()) {
        logger.w("parseSDP() | the body is no session description: " + parsed.error().toString());
        return {};
    }
    return std::move(parsed.value());
}

}  // namespace ortane::sdp
