#include "lib/core/media/sdp_fingerprint.h"

#include "lib/core/media/sdp_lines.h"
#include "ortane/base/text.h"

namespace nembra {

std::string withFingerprint(std::string_view sdp, std::string_view sha256) {
    constexpr std::string_view kAttribute = "a=fingerprint:";
    return rewriteSdpLines(sdp, [&](std::string_view line) {
        return line.starts_with(kAttribute)
                   ? std::string(kAttribute) + "sha-256 " + std::string(sha256)
                   : std::string(line);
    });
}

std::vector<std::string> sha256Fingerprints(std::string_view sdp) {
    constexpr std::string_view kPrefix = "a=fingerprint:sha-256 ";
    std::vector<std::string> found;
    rewriteSdpLines(sdp, [&](std::string_view line) {
        if (line.size() > kPrefix.size() &&
            ortane::equalsLowerCased(kPrefix, line.substr(0, kPrefix.size()))) {
            found.emplace_back(line.substr(kPrefix.size()));
        }
        return std::string(line);
    });
    return found;
}

}  // namespace nembra
