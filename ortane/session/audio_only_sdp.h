#pragma once

#include <string_view>

#include "ortane/sdp/sdp_text.h"

namespace ortane {

// Whether a line of the text starts "m=video " followed by a non-zero digit: the media engine's
// own description wanted to send or receive video.
bool nativeDescriptionVideo(std::string_view sdp);

// The audio-only media policy on a local offer or answer: every video section goes out rejected,
// with port 0, the direction inactive and no bundle-only, candidate or end-of-candidates
// attribute, and its mid leaves every BUNDLE group (a group left empty is removed; groups of
// other semantics stay). Every other line is kept. A text without a video section is given back
// byte for byte; a text that does not parse gives the parse error, since video could not be
// ruled out.
sdp::EditResult rejectVideoMedia(std::string_view sdp);

}  // namespace ortane
