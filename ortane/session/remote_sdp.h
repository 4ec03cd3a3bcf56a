#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ortane {

// A peer's offer or answer as the media engine needs it, for peers that are not browsers. SDP
// lets the transport attributes (a=setup, a=fingerprint, a=ice-ufrag, a=ice-pwd, a=ice-options)
// stand at session level only and a media section go without a=mid; the engine wants both in
// each media section. Session-level transport attributes are copied into every media section
// that has none of its own and leave the session part; a section without mid gets the mid of
// the same section of `local` (our offer, when `sdp` answers it), else its index. A text that
// does not parse is given back unchanged, for the engine to refuse.
std::string remoteSdpForEngine(std::string_view sdp, const std::optional<std::string>& local);

// Why the engine cannot use `answer` to our offer `local`, or none: our offer allows RTP and
// RTCP on one port only (a=rtcp-mux-only), so an accepted section of the answer without
// a=rtcp-mux would leave the call without media.
std::optional<std::string> unusableAnswer(std::string_view answer, std::string_view local);

}  // namespace ortane
