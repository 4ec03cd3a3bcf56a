#pragma once

#include <string_view>

#include "ortane/sdp/description.h"

namespace ortane {
class Logger;
}

namespace ortane::sdp {

// The session description a SIP message body holds. A body that is no session description gives
// an empty description (no media) and a warning naming the fault, so readers of offers and
// answers see "no media" and the media engine has the last word on the text itself.
Description parseMessageBody(std::string_view body, Logger& logger);

}  // namespace ortane::sdp
