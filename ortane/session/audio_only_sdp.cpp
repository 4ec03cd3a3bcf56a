/*
 * Finds video in an SDP text and turns it off. The check scans the raw text without parsing it,
 * while the rejection parses it, edits each video section, then the BUNDLE groups, and writes the
 * result.
 */
#include "ortane/session/audio_only_sdp.h"

#include <string>
#include <vector>

namespace ortane {

namespace {

constexpr std::string_view kVideoLine = "m=video ";

bool startsWithNonZeroDigit(std::string_view text) {
    return !text.empty() && text.front() >= '1' && text.front() <= '9';
}

void reject(sdp::MediaSection& video) {
    video.setPort(0);
    video.setDirection(sdp::MediaDirection::inactive);
    video.removeAttributes("bundle-only");
    video.removeAttributes("candidate");
    video.removeAttributes("end-of-candidates");
}

}  // namespace

bool nativeDescriptionVideo(std::string_view sdp) {
    // A line starts at the beginning and after every CR or LF.
    for (std::size_t start = 0;;) {
        const std::string_view rest = sdp.substr(start);
        if (rest.starts_with(kVideoLine) &&
            startsWithNonZeroDigit(rest.substr(kVideoLine.size()))) {
            return true;
        }
        start = sdp.find_first_of("\r\n", start);
        if (start == std::string_view::npos) {
            return false;
        }
        // Steps past the CR or LF. After a final line break start equals the text's size, for
        // which substr still gives an empty view instead of throwing.
        ++start;
    }
}

sdp::EditResult rejectVideoMedia(std::string_view sdp) {
    sdp::ParseResult parsed = sdp::parse(sdp);
    if (!parsed.ok()) {
        return parsed.error();
    }
    sdp::Description& description = parsed.value();
    bool hasVideo = false;
    std::vector<std::string> rejectedMids;
    for (sdp::MediaSection& section : description.media) {
        if (section.type() != "video") {
            continue;
        }
        hasVideo = true;
        // A section without a mid is rejected all the same; it just has nothing to take out of a
        // group. The mids are collected so that the group lines are edited once, after the loop.
        if (const auto mid = section.mid()) {
            rejectedMids.emplace_back(*mid);
        }
        reject(section);
    }
    if (!hasVideo) {
        return std::string(sdp);
    }
    description.session.removeFromGroups(rejectedMids, "BUNDLE");
    return sdp::write(description);
}

}  // namespace ortane
