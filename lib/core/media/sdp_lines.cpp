/*
 * Consumes the text one line per pass from the front of the view and copies each kept line to the
 * result with its own ending.
 */
#include "lib/core/media/sdp_lines.h"

namespace nembra {

std::string rewriteSdpLines(
    std::string_view sdp,
    const std::function<std::optional<std::string>(std::string_view line)>& rewrite) {
    std::string result;
    result.reserve(sdp.size());
    while (!sdp.empty()) {
        const std::size_t end = sdp.find('\n');
        const std::string_view line =
            sdp.substr(0, end == std::string_view::npos ? sdp.size() : end + 1);
        sdp.remove_prefix(line.size());
        // CRLF is tested first because such a line also ends in LF: "a=x\r\n" gives 2, "a=x\n"
        // gives 1.
        const std::size_t ending = line.ends_with("\r\n") ? 2 : line.ends_with('\n') ? 1 : 0;
        if (const auto text = rewrite(line.substr(0, line.size() - ending))) {
            result.append(*text).append(line.substr(line.size() - ending));
        }
    }
    return result;
}

}  // namespace nembra
