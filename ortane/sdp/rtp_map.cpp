/*
 * Reads and writes rtpmap values in one layout. Parsing refuses anything incomplete, whereas
 * toString writes the fields unchecked, so whoever fills an RtpMap by hand must keep them in
 * range.
 */
#include "ortane/sdp/rtp_map.h"

#include <limits>

#include "ortane/base/text.h"
#include "ortane/sdp/section.h"

namespace ortane::sdp {

bool RtpMap::maps(std::string_view name, int rate) const {
    return clock_rate == rate && lowerCaseAscii(encoding_name) == lowerCaseAscii(name);
}

std::string RtpMap::toString() const {
    std::string value =
        std::to_string(payload_type) + " " + encoding_name + "/" + std::to_string(clock_rate);
    if (encoding_parameters) {
        value.append("/").append(*encoding_parameters);
    }
    return value;
}

std::optional<RtpMap> parseRtpMap(std::string_view value) {
    const auto fields = words(value);
    if (fields.size() != 2) {
        return std::nullopt;
    }
    const auto payload_type = decimalField(fields[0], kHighestPayloadType);
    const std::string_view encoding = fields[1];
    const std::size_t name_end = encoding.find('/');
    // This refuses "/48000", which has no name, and "opus", which has no rate.
    if (!payload_type || name_end == 0 || name_end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = encoding.substr(name_end + 1);
    const std::size_t rate_end = rest.find('/');
    // Without a second slash rate_end is npos and substr takes the whole rest. An empty rate or
    // one too large for an int comes back as none.
    const auto clock_rate = decimalField(rest.substr(0, rate_end), std::numeric_limits<int>::max());
    if (!clock_rate || *clock_rate == 0) {
        return std::nullopt;
    }
    RtpMap rtpmap{*payload_type, std::string(encoding.substr(0, name_end)), *clock_rate, {}};
    if (rate_end == std::string_view::npos) {
        return rtpmap;
    }
    const std::string_view parameters = rest.substr(rate_end + 1);
    // "opus/48000/" is refused, so parsed parameters are never an empty string. Any further
    // slashes stay part of them.
    if (parameters.empty()) {
        return std::nullopt;
    }
    rtpmap.encoding_parameters = std::string(parameters);
    return rtpmap;
}

}  // namespace ortane::sdp
