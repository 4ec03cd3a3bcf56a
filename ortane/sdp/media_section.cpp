/*
 * Reads and edits a media section through its m= line, which is split anew on each call, so an
 * edit shows at once in the next read. The fixed word indexes rest on isWellFormedMediaLine having
 * accepted the value before the parser built the section, and on the m= line staying at the front
 * of lines_. Payload formats live both in the m= line and in the rtpmap lines; addPayloadFormat
 * changes the two together.
 */
#include "ortane/sdp/media_section.h"

#include <algorithm>
#include <string>

#include "ortane/base/exceptions.h"

namespace ortane::sdp {

namespace {

constexpr int kHighestPort = 65535;

// The type, port and protocol words of an m= value.
constexpr std::size_t kLeadingWords = 3;

// A port has at most five digits, leading zeros included.
constexpr std::size_t kLongestPort = 5;

// The length is checked apart from the value: "00009" is read as 9, while "000009" is refused.
std::optional<int> portNumber(std::string_view digits) {
    if (digits.size() > kLongestPort) {
        return std::nullopt;
    }
    return decimalField(digits, kHighestPort);
}

struct PortField {
    std::string_view port;
    std::optional<std::string_view> count;
};

// "9/2" gives the port "9" and the count "2"; "9/" gives an empty count rather than none, which
// portNumber then refuses. Both parts are views into the given field, and setPort relies on that
// to find the port's place in the line.
PortField splitPort(std::string_view field) {
    const std::size_t slash = field.find('/');
    if (slash == std::string_view::npos) {
        return {field, std::nullopt};
    }
    return {field.substr(0, slash), field.substr(slash + 1)};
}

bool isWellFormedPort(std::string_view field) {
    const PortField parts = splitPort(field);
    return portNumber(parts.port) && (!parts.count || portNumber(*parts.count));
}

bool isCodecLine(const Line& line) {
    if (line.type != 'a') {
        return false;
    }
    const std::string_view value = line.value;
    return value.starts_with("rtpmap:") || value.starts_with("fmtp:") ||
           value.starts_with("rtcp-fb:");
}

}  // namespace

bool MediaSection::isWellFormedMediaLine(std::string_view value) {
    const auto fields = words(value);
    return fields.size() >= kLeadingWords && isWellFormedPort(fields[1]);
}

std::string_view MediaSection::type() const {
    return words(mediaLine())[0];
}

int MediaSection::port() const {
    // Parsed ports have passed this same portNumber check and setPort writes only 0..65535, so the
    // 0 is a fallback for the type's sake, not a sign of a bad line.
    return portNumber(splitPort(words(mediaLine())[1]).port).value_or(0);
}

std::optional<int> MediaSection::portCount() const {
    const PortField parts = splitPort(words(mediaLine())[1]);
    if (!parts.count) {
        return std::nullopt;
    }
    return portNumber(*parts.count);
}

void MediaSection::setPort(int port) {
    if (port < 0 || port > kHighestPort) {
        throw TypeError("invalid port: " + std::to_string(port));
    }
    const std::string_view line = mediaLine();
    const std::string_view field = splitPort(words(line)[1]).port;
    // The port is a view into the m= value, so the pointer difference is its offset: in "audio 9/2
    // RTP/AVP 0" it is 6 with length 1, and only the "9" is replaced. The replacement may move the
    // text, so neither view may be used after it.
    const std::size_t start = static_cast<std::size_t>(field.data() - line.data());
    lines_.front().value.replace(start, field.size(), std::to_string(port));
}

std::string_view MediaSection::protocol() const {
    return words(mediaLine())[2];
}

std::vector<std::string_view> MediaSection::formats() const {
    auto fields = words(mediaLine());
    // A well-formed line has at least these three words; with no more than that the result is
    // empty.
    fields.erase(fields.begin(), fields.begin() + kLeadingWords);
    return fields;
}

std::vector<RtpMap> MediaSection::rtpMaps() const {
    std::vector<RtpMap> result;
    for (const std::string_view value : attributes("rtpmap")) {
        if (auto rtpmap = parseRtpMap(value)) {
            result.push_back(std::move(*rtpmap));
        }
    }
    return result;
}

std::optional<int> MediaSection::payloadTypeFor(std::string_view encoding_name,
                                                int clock_rate) const {
    // The first match wins: with both "opus/48000/2" and "opus/48000" present, the earlier line
    // decides, because maps() ignores the encoding parameters.
    for (const RtpMap& rtpmap : rtpMaps()) {
        if (rtpmap.maps(encoding_name, clock_rate)) {
            return rtpmap.payload_type;
        }
    }
    return std::nullopt;
}

void MediaSection::addPayloadFormat(const RtpMap& rtpmap,
                                    std::optional<std::string_view> format_parameters) {
    const std::string payload_type = std::to_string(rtpmap.payload_type);
    if (rtpmap.payload_type < 0 || rtpmap.payload_type > kHighestPayloadType) {
        throw TypeError("invalid payload type: " + payload_type);
    }
    // These views point into the m= value and are used up before the append below changes it. Both
    // checks also come before the first edit, so a throw leaves the section as it was.
    const auto offered = formats();
    if (std::ranges::find(offered, payload_type) != offered.end()) {
        throw TypeError("payload type already offered: " + payload_type);
    }
    std::vector<Line> added{{'a', "rtpmap:" + rtpmap.toString()}};
    if (format_parameters) {
        added.push_back({'a', "fmtp:" + payload_type + " " + std::string(*format_parameters)});
    }
    // The search runs backwards, and base() of a reverse iterator is the element after the match.
    // For the lines m=, rtpmap, fmtp, mid it finds fmtp and inserts before mid. Without a match
    // base() would be the beginning, ahead of the m= line, so the end is chosen explicitly.
    const auto last_codec_line = std::ranges::find_if(lines_.rbegin(), lines_.rend(), isCodecLine);
    const auto position = last_codec_line == lines_.rend() ? lines_.end() : last_codec_line.base();
    lines_.insert(position, added.begin(), added.end());
    lines_.front().value.append(" ").append(payload_type);
}

}  // namespace ortane::sdp
