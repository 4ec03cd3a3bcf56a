#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ortane {

// The type and subtype of a Content-Type value, lower-cased and without its parameters:
// "Application/SDP ; charset=utf-8" gives "application/sdp". None when the value is not one
// whole media type.
std::optional<std::string> mediaTypeOf(std::string_view content_type);

// Whether a Content-Type value names `type_and_subtype` ("application/sdp"), in any letter case
// and whatever parameters follow.
bool hasMediaType(std::string_view content_type, std::string_view type_and_subtype);

}  // namespace ortane
