#pragma once

#include <optional>
#include <string_view>
#include <vector>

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

    // Whether an m= value has a media type, a port (0..65535, with an optional count) and a
    // protocol; the format list may be empty.
    static bool isWellFormedMediaLine(std::string_view value);

private:
    friend class TextParser;

    explicit MediaSection(Line media_line) : Section({std::move(media_line)}) {}

    std::string_view mediaLine() const { return lines_.front().value; }
};

}  // namespace ortane::sdp
