#include "lib/core/media/audio_sdp.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <vector>

namespace nembra {

namespace {

constexpr std::array<std::pair<std::string_view, MediaDirection>, 4> kDirections{{
    {"a=sendrecv", MediaDirection::sendrecv},
    {"a=sendonly", MediaDirection::sendonly},
    {"a=recvonly", MediaDirection::recvonly},
    {"a=inactive", MediaDirection::inactive},
}};

std::vector<std::string_view> splitLines(std::string_view sdp) {
    std::vector<std::string_view> lines;
    while (!sdp.empty()) {
        const auto end = sdp.find('\n');
        auto line = sdp.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        sdp.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<MediaDirection> directionOfLine(std::string_view line) {
    for (const auto& [text, direction] : kDirections) {
        if (line == text) {
            return direction;
        }
    }
    return std::nullopt;
}

bool isAudioSection(std::string_view mediaLine) {
    return mediaLine.starts_with("m=audio ");
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool sends(MediaDirection d) {
    return d == MediaDirection::sendrecv || d == MediaDirection::sendonly;
}
bool receives(MediaDirection d) {
    return d == MediaDirection::sendrecv || d == MediaDirection::recvonly;
}

}  // namespace

std::string_view toString(MediaDirection direction) {
    for (const auto& [text, value] : kDirections) {
        if (value == direction) {
            return text.substr(2);
        }
    }
    return "sendrecv";
}

MediaDirection audioDirection(std::string_view sdp) {
    std::optional<MediaDirection> sessionLevel;
    bool inAudio = false;
    bool seenMedia = false;
    for (const auto line : splitLines(sdp)) {
        if (line.starts_with("m=")) {
            if (inAudio) {
                break;  // the first audio section had no attribute of its own
            }
            seenMedia = true;
            inAudio = isAudioSection(line);
            continue;
        }
        const auto direction = directionOfLine(line);
        if (!direction) {
            continue;
        }
        if (!seenMedia) {
            sessionLevel = direction;
        } else if (inAudio) {
            return *direction;
        }
    }
    return sessionLevel.value_or(MediaDirection::sendrecv);
}

std::string withAudioDirection(std::string_view sdp, MediaDirection direction) {
    std::string result;
    result.reserve(sdp.size() + 16);
    const auto attribute = "a=" + std::string(toString(direction)) + "\r\n";
    bool seenMedia = false;
    bool inAudio = false;
    bool attributeOwed = false;  // goes before the section's first a= line, after c= and b=
    const auto payOwedAttribute = [&] {
        if (attributeOwed) {
            result.append(attribute);
            attributeOwed = false;
        }
    };
    for (const auto line : splitLines(sdp)) {
        if (line.starts_with("m=")) {
            payOwedAttribute();
            seenMedia = true;
            inAudio = isAudioSection(line);
            attributeOwed = inAudio;
        } else if (directionOfLine(line) && (!seenMedia || inAudio)) {
            continue;
        } else if (line.starts_with("a=")) {
            payOwedAttribute();
        }
        result.append(line).append("\r\n");
    }
    payOwedAttribute();
    return result;
}

MediaDirection answerDirectionFor(MediaDirection offered) {
    switch (offered) {
        case MediaDirection::sendonly:
            return MediaDirection::recvonly;
        case MediaDirection::recvonly:
            return MediaDirection::sendonly;
        default:
            return offered;
    }
}

bool mayFlowToPeer(MediaDirection local, MediaDirection remote) {
    return sends(local) && receives(remote);
}

bool mayFlowFromPeer(MediaDirection local, MediaDirection remote) {
    return receives(local) && sends(remote);
}

std::optional<int> audioPayloadType(std::string_view sdp, std::string_view encodingName,
                                    int clockRate) {
    bool inAudio = false;
    const auto wanted = std::string(encodingName) + "/" + std::to_string(clockRate);
    for (const auto line : splitLines(sdp)) {
        if (line.starts_with("m=")) {
            if (inAudio) {
                return std::nullopt;
            }
            inAudio = isAudioSection(line);
            continue;
        }
        if (!inAudio || !line.starts_with("a=rtpmap:")) {
            continue;
        }
        auto rest = line.substr(9);
        int payload = -1;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), payload);
        if (error != std::errc() || end == rest.data() + rest.size() || *end != ' ') {
            continue;
        }
        auto codec = rest.substr(static_cast<std::size_t>(end - rest.data()) + 1);
        // "opus/48000/2" names the channel count after the rate.
        const auto channels = codec.find('/', codec.find('/') + 1);
        codec = codec.substr(0, channels);
        if (equalsIgnoringCase(codec, wanted)) {
            return payload;
        }
    }
    return std::nullopt;
}

std::string withTelephoneEvent(std::string_view sdp, int payloadType) {
    if (audioPayloadType(sdp, "telephone-event", 48000)) {
        return std::string(sdp);
    }
    const auto payload = std::to_string(payloadType);
    std::string result;
    result.reserve(sdp.size() + 64);
    bool seenAudio = false;
    bool inFirstAudio = false;
    bool added = false;
    const auto addMapping = [&] {
        if (inFirstAudio && !added) {
            result.append("a=rtpmap:" + payload + " telephone-event/48000\r\n");
            result.append("a=fmtp:" + payload + " 0-15\r\n");
            added = true;
        }
    };
    for (const auto line : splitLines(sdp)) {
        if (line.starts_with("m=")) {
            addMapping();
            inFirstAudio = isAudioSection(line) && !seenAudio;
            seenAudio = seenAudio || inFirstAudio;
            result.append(line);
            if (inFirstAudio) {
                result.append(" " + payload);
            }
            result.append("\r\n");
            continue;
        }
        // The mapping goes after the section's last codec line, before its SSRC and other lines.
        const bool codecLine = line.starts_with("a=rtpmap:") || line.starts_with("a=fmtp:") ||
                               line.starts_with("a=rtcp-fb:");
        if (inFirstAudio && !codecLine &&
            result.find("a=rtpmap:", result.rfind("m=audio")) != std::string::npos) {
            addMapping();
        }
        result.append(line).append("\r\n");
    }
    addMapping();
    return result;
}

}  // namespace nembra
