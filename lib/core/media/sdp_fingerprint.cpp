#include "lib/core/media/sdp_fingerprint.h"

#include "lib/core/media/sdp_lines.h"

namespace nembra {

std::string withFingerprint(std::string_view sdp, std::string_view sha256) {
    constexpr std::string_view kAttribute = "a=fingerprint:";
    return rewriteSdpLines(sdp, [&](std::string_view line) {
        return line.starts_with(kAttribute)
                   ? std::string(kAttribute) + "sha-256 " + std::string(sha256)
                   : std::string(line);
    });
}

}  // namespace nembra
