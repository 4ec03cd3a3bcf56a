#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ortane/sdp/rtp_map.h"
#include "ortane/sdp/section.h"

namespace ortane::sdp {

// One media section: its "m=" line and every line after it up to the next "m=" line.
// "m=audio 9 UDP/TLS/RTP/SAVPF 111 101" has the type audio, the port 9, the protocol
// UDP/TLS/RTP/SAVPF and the formats 111 and 101. Sections come only from a parse, so the m= line
// is always well formed.
class MediaSection : public Section {
public:
    // The first word of the m= line: audio, video, text, application, ...
    std::string_view type() const;
    int port() const;
    // The port's "/<count>" suffix, when the line has one.
    std::optional<int> portCount() const;
    // Rewrites the port in the m= line, keeping a port count. Throws TypeError outside 0..65535.
    void setPort(int port);
    std::string_view protocol() const;
    std::vector<std::string_view> formats() const;

    std::optional<std::string_view> mid() const { return attribute("mid"); }
    bool bundleOnly() const { return hasAttribute("bundle-only"); }
    // The candidate attributes' values ("1 1 UDP 2122260223 192.0.2.1 54400 typ host").
    std::vector<std::string_view> candidates() const { return attributes("candidate"); }
    bool endOfCandidates() const { return hasAttribute("end-of-candidates"); }

    // The rtpmap attributes that parseRtpMap reads, in order; others are skipped.
    std::vector<RtpMap> rtpMaps() const;
    // The payload type of the first rtpmap for that encoding at that clock rate, or none.
    std::optional<int> payloadTypeFor(std::string_view encoding_name, int clock_rate) const;
    // Offers one more payload format: appends its payload type to the m= line's formats and adds
    // its rtpmap line, followed by "a=fmtp:<payload type> <format_parameters>" when given, after
    // the section's last rtpmap, fmtp or rtcp-fb line (at the end when it has none). Throws
    // TypeError when the payload type is outside 0..127 or already among the formats.
    void addPayloadFormat(const RtpMap& rtpmap,
                          std::optional<std::string_view> format_parameters = std::nullopt);

    // Whether an m= value has a media type, a port (0..65535, with an optional count) and a
    // protocol; the format list may be empty.
    static bool isWellFormedMediaLine(std::string_view value);

private:
    friend class TextParser;

    explicit MediaSection(Line media_line) : Section({std::move(media_line)}) {}

    std::string_view mediaLine() const { return lines_.front().value; }
};

}  // namespace ortane::sdp
