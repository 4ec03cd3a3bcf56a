#pragma once

#include <optional>
#include <string_view>

namespace ortane::sdp {

// The direction attribute of a media section or of the session (a=sendrecv, a=sendonly,
// a=recvonly, a=inactive). A section without one has no value.
enum class MediaDirection { sendrecv, sendonly, recvonly, inactive };

// The attribute name: "sendrecv", "sendonly", "recvonly" or "inactive".
std::string_view toString(MediaDirection direction);

// The direction an attribute name stands for, or none for any other name.
std::optional<MediaDirection> directionFromAttribute(std::string_view name);

}  // namespace ortane::sdp
