/*
 * Reads and rewrites the audio part of session descriptions. Directions and payload types are
 * looked up in the first audio section of the parsed text. A new direction or codec is set in the
 * parsed form, which is then written out whole, whereas the stereo hints are removed line by line
 * from the text itself. The remaining helpers work on direction values alone.
 */
#include "lib/core/media/audio_sdp.h"

#include <algorithm>

#include "lib/core/media/sdp_lines.h"
#include "ortane/base/text.h"
#include "ortane/sdp/sdp_text.h"

namespace nembra {

namespace {

using ortane::sdp::Description;
using ortane::sdp::MediaSection;

constexpr std::string_view kTelephoneEvent = "telephone-event";

std::optional<Description> parsed(std::string_view sdp) {
    auto result = ortane::sdp::parse(sdp);
    if (!result.ok()) {
        return std::nullopt;
    }
    return std::move(result.value());
}

bool isAudio(const MediaSection& section) {
    return section.type() == "audio";
}

// A template so that it serves const and mutable descriptions alike. The pointer leads into the
// given sections, so it holds only while the description lives and its sections are not moved.
template <typename Sections>
auto* firstAudioSection(Sections& media) {
    const auto audio = std::ranges::find_if(media, isAudio);
    return audio == media.end() ? nullptr : &*audio;
}

// Whether `payloadType` is valid and free: no format and no rtpmap of the section uses it.
bool hasRoomFor(const MediaSection& section, int payloadType) {
    if (payloadType < 0 || payloadType > ortane::sdp::kHighestPayloadType) {
        return false;
    }
    // Both lists are needed: a static type such as 0 may stand in the m= line without an rtpmap.
    // Formats are text, hence the number is compared as a string there.
    const auto formats = section.formats();
    const auto rtpMaps = section.rtpMaps();
    return std::ranges::find(formats, std::to_string(payloadType)) == formats.end() &&
           std::ranges::find(rtpMaps, payloadType, &ortane::sdp::RtpMap::payload_type) ==
               rtpMaps.end();
}

bool sends(MediaDirection d) {
    return d == MediaDirection::sendrecv || d == MediaDirection::sendonly;
}
bool receives(MediaDirection d) {
    return d == MediaDirection::sendrecv || d == MediaDirection::recvonly;
}

}  // namespace

MediaDirection audioDirection(std::string_view sdp) {
    const auto description = parsed(sdp);
    if (!description) {
        return MediaDirection::sendrecv;
    }
    if (const auto* audio = firstAudioSection(description->media)) {
        return ortane::sdp::effectiveDirection(*description, *audio);
    }
    return description->session.direction().value_or(MediaDirection::sendrecv);
}

std::string withAudioDirection(std::string_view sdp, MediaDirection direction) {
    auto description = parsed(sdp);
    if (!description) {
        return std::string(sdp);
    }
    description->session.removeDirections();
    for (auto& section : description->media) {
        if (isAudio(section)) {
            section.setDirection(direction);
        }
    }
    return ortane::sdp::write(*description);
}

// The two one-way directions swap, since what the offerer only sends we can only receive; sendrecv
// and inactive answer themselves.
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

// Each direction is stated from its own side: local sendonly with remote recvonly lets media flow,
// while sendonly on both sides does not, as nobody receives.
bool mayFlowToPeer(MediaDirection local, MediaDirection remote) {
    return sends(local) && receives(remote);
}

bool mayFlowFromPeer(MediaDirection local, MediaDirection remote) {
    return receives(local) && sends(remote);
}

std::optional<int> audioPayloadType(std::string_view sdp, std::string_view encodingName,
                                    int clockRate) {
    const auto description = parsed(sdp);
    const auto* audio = description ? firstAudioSection(description->media) : nullptr;
    if (audio == nullptr) {
        return std::nullopt;
    }
    return audio->payloadTypeFor(encodingName, clockRate);
}

namespace {

// Takes the name before '=', trims spaces and ignores case: " Stereo =1" gives "stereo" and is a
// hint. A blank parameter ends as an empty name and is none.
bool isStereoHint(std::string_view parameter) {
    const std::string_view name = parameter.substr(0, parameter.find('='));
    const auto trimmed = name.substr(0, name.find_last_not_of(' ') + 1);
    const auto start = trimmed.find_first_not_of(' ');
    const std::string lowered =
        ortane::lowerCaseAscii(start == std::string_view::npos ? "" : trimmed.substr(start));
    return lowered == "stereo" || lowered == "sprop-stereo";
}

// The parameters of "a=fmtp:<payload> a=1;b=2" without the stereo hints.
std::string parametersWithoutStereoHints(std::string_view line, std::size_t parametersAt) {
    // For "minptime=10;stereo=1;useinbandfec=1" the result is "minptime=10;useinbandfec=1"; with
    // nothing but hints it is empty.
    std::string kept;
    std::string_view parameters = line.substr(parametersAt);
    while (!parameters.empty()) {
        const std::size_t end = parameters.find(';');
        const std::string_view parameter = parameters.substr(0, end);
        parameters.remove_prefix(end == std::string_view::npos ? parameters.size() : end + 1);
        if (!isStereoHint(parameter)) {
            // The separator goes in only after something was kept, so dropping a leading hint
            // leaves no stray semicolon.
            kept += kept.empty() ? "" : ";";
            kept += parameter;
        }
    }
    return kept;
}

}  // namespace

std::string withoutStereoHints(std::string_view sdp) {
    const auto opus = audioPayloadType(sdp, "opus", 48000);
    if (!opus) {
        return std::string(sdp);
    }
    // The closing space keeps payload type 11 from matching the lines of 111.
    const std::string prefix = "a=fmtp:" + std::to_string(*opus) + " ";
    return rewriteSdpLines(sdp, [&](std::string_view line) -> std::optional<std::string> {
        if (!line.starts_with(prefix)) {
            return std::string(line);
        }
        const std::string kept = parametersWithoutStereoHints(line, prefix.size());
        return kept.empty() ? std::nullopt : std::optional(prefix + kept);
    });
}

std::string withTelephoneEvent(std::string_view sdp, int payloadType, int clockRate) {
    auto description = parsed(sdp);
    auto* audio = description ? firstAudioSection(description->media) : nullptr;
    // The rate is part of the check: telephone-event mapped at 8000 does not stop the one at 48000
    // from being added.
    if (audio == nullptr || audio->payloadTypeFor(kTelephoneEvent, clockRate) ||
        !hasRoomFor(*audio, payloadType)) {
        return std::string(sdp);
    }
    audio->addPayloadFormat({payloadType, std::string(kTelephoneEvent), clockRate, {}}, "0-15");
    return ortane::sdp::write(*description);
}

}  // namespace nembra
