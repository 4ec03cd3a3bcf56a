#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nembra {

// `sdp` with each line's text (without its CRLF or LF) replaced by what `rewrite` gives for it,
// or left out when it gives none; every line keeps its own ending, the last one none if it had
// none.
std::string rewriteSdpLines(
    std::string_view sdp,
    const std::function<std::optional<std::string>(std::string_view line)>& rewrite);

}  // namespace nembra
