#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ortane::sdp {

// The highest RTP payload type; 96..127 are the dynamic ones.
inline constexpr int kHighestPayloadType = 127;

// The value of an rtpmap attribute: "111 opus/48000/2" maps the payload type 111 to the encoding
// opus at the clock rate 48000, with the encoding parameters "2" (for audio, the channel count).
struct RtpMap {
    int payload_type = 0;
    std::string encoding_name;
    int clock_rate = 0;
    std::optional<std::string> encoding_parameters;

    // Whether this maps `name` (compared without regard to case, as encoding names are) at
    // `rate`; the encoding parameters do not count.
    bool maps(std::string_view name, int rate) const;
    // The attribute value: "<payload type> <encoding name>/<clock rate>[/<encoding parameters>]".
    std::string toString() const;

    friend bool operator==(const RtpMap&, const RtpMap&) = default;
};

// The rtpmap an attribute value stands for, or none when the value is not a payload type of
// 0..127, a blank and "<encoding name>/<clock rate>" with an optional "/<encoding parameters>".
std::optional<RtpMap> parseRtpMap(std::string_view value);

}  // namespace ortane::sdp
