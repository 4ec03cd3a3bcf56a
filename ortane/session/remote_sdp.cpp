/*
 * Adapts a peer's SDP to what the media engine accepts, and spots an answer the engine could not
 * work with. remoteSdpForEngine parses the text, first moves the session's transport attributes
 * down, then fills in missing mids, and writes the description back. Sections of the peer's text
 * and of our own are paired by their position, as SDP offer and answer require.
 */
#include "ortane/session/remote_sdp.h"

#include <array>
#include <vector>

#include "ortane/sdp/sdp_text.h"

namespace ortane {

namespace {

constexpr std::array<std::string_view, 5> kTransportAttributes = {
    "setup", "fingerprint", "ice-ufrag", "ice-pwd", "ice-options"};

void moveTransportAttributesIntoMedia(sdp::Description& description) {
    for (std::string_view name : kTransportAttributes) {
        std::vector<std::string> values;
        // The values are copied first, so that one list can be added to several sections and
        // outlive the removal below.
        for (std::string_view value : description.session.attributes(name)) {
            values.emplace_back(value);
        }
        if (values.empty()) {
            continue;
        }
        for (sdp::MediaSection& section : description.media) {
            // A section's own values win as a whole: with one fingerprint of its own it gets none
            // of the session's.
            if (section.hasAttribute(name)) {
                continue;
            }
            for (const std::string& value : values) {
                section.addAttribute(name, value);
            }
        }
        description.session.removeAttributes(name);
    }
}

std::optional<std::string> localMid(const std::optional<sdp::Description>& local,
                                    std::size_t index) {
    if (!local || index >= local->media.size()) {
        return std::nullopt;
    }
    const auto mid = local->media[index].mid();
    return mid && !mid->empty() ? std::optional<std::string>(*mid) : std::nullopt;
}

void addMissingMids(sdp::Description& description, const std::optional<sdp::Description>& local) {
    for (std::size_t i = 0; i < description.media.size(); ++i) {
        sdp::MediaSection& section = description.media[i];
        const auto mid = section.mid();
        // An empty mid counts as missing; it is removed below so that the section does not end up
        // with two.
        if (mid && !mid->empty()) {
            continue;
        }
        section.removeAttributes("mid");
        // If our second section has mid "video", the peer's second section gets "video"; without a
        // usable one there it gets "1".
        section.addAttribute("mid", localMid(local, i).value_or(std::to_string(i)));
    }
}

}  // namespace

std::optional<std::string> unusableAnswer(std::string_view answer, std::string_view local) {
    sdp::ParseResult ours = sdp::parse(local);
    sdp::ParseResult theirs = sdp::parse(answer);
    // None means only that this objection was not found. A text that does not parse also gives
    // none.
    if (!ours.ok() || !theirs.ok()) {
        return std::nullopt;
    }
    const auto& offered = ours.value().media;
    const auto& answered = theirs.value().media;
    for (std::size_t i = 0; i < offered.size() && i < answered.size(); ++i) {
        // A section answered with port 0 is refused and carries no media, so its missing rtcp-mux
        // does no harm.
        if (offered[i].hasAttribute("rtcp-mux-only") && answered[i].port() != 0 &&
            !answered[i].hasAttribute("rtcp-mux")) {
            return "the answer refuses RTP and RTCP on one port (no a=rtcp-mux for media " +
                   std::to_string(i) + "), which this phone requires";
        }
    }
    return std::nullopt;
}

std::string remoteSdpForEngine(std::string_view sdp, const std::optional<std::string>& local) {
    sdp::ParseResult parsed = sdp::parse(sdp);
    if (!parsed.ok()) {
        return std::string(sdp);
    }
    std::optional<sdp::Description> ours;
    if (local) {
        if (sdp::ParseResult localParsed = sdp::parse(*local); localParsed.ok()) {
            ours = std::move(localParsed.value());
        }
    }
    sdp::Description& description = parsed.value();
    moveTransportAttributesIntoMedia(description);
    addMissingMids(description, ours);
    return sdp::write(description);
}

}  // namespace ortane
