/*
 * Answers questions about a peer's SDP offer and trims the offer for the media engine. The readers
 * work on an already parsed description and change nothing, while sdpOfferToWebRTC parses the text
 * itself, edits the result and writes it out again. No state is kept between calls, so the
 * functions depend on no order.
 */
#include "ortane/session/remote_offer.h"

#include <algorithm>
#include <vector>

#include "ortane/sdp/sdp_text.h"

namespace ortane {

namespace {

bool isFull(const sdp::MediaSection& section) {
    const auto direction = section.direction();
    return !direction || *direction == sdp::MediaDirection::sendrecv;
}

}  // namespace

OfferedMedia readOffer(const sdp::Description& offer) {
    OfferedMedia media;
    // The flags only go from false to true: of two audio sections, one sendonly and one sendrecv,
    // full_audio ends true in either order.
    for (const sdp::MediaSection& section : offer.media) {
        if (section.type() == "audio") {
            media.has_audio = true;
            media.full_audio = media.full_audio || isFull(section);
        } else if (section.type() == "video") {
            media.has_video = true;
            media.full_video = media.full_video || isFull(section);
        }
    }
    return media;
}

bool isAnswerableOffer(std::string_view body, const sdp::Description& offer) {
    constexpr int kHighestPort = 65535;
    if (body.find('\0') != std::string_view::npos) {
        return false;
    }
    return std::ranges::any_of(offer.media, [](const sdp::MediaSection& section) {
        const bool media = section.type() == "audio" || section.type() == "video";
        // In SDP port 0 marks a section as refused, so it cannot carry the answer; a port of 70000
        // fails as well.
        return media && section.port() > 0 && section.port() <= kHighestPort;
    });
}

bool videoOffered(const sdp::Description& offer) {
    return std::ranges::any_of(offer.media, [](const sdp::MediaSection& section) {
        return section.type() == "video" && section.port() != 0;
    });
}

std::optional<std::string> sdpOfferToWebRTC(std::optional<std::string_view> sdp) {
    if (!sdp) {
        return std::nullopt;
    }
    sdp::ParseResult parsed = sdp::parse(*sdp);
    if (!parsed.ok()) {
        return std::string(*sdp);
    }
    sdp::Description& description = parsed.value();
    std::vector<std::string> droppedMids;
    std::erase_if(description.media, [&droppedMids](const sdp::MediaSection& section) {
        if (section.type() != "text") {
            return false;
        }
        // The mid is copied, because the groups are cleaned after its section has been erased.
        if (const auto mid = section.mid()) {
            droppedMids.emplace_back(*mid);
        }
        return true;
    });
    description.session.removeFromGroups(droppedMids);
    return sdp::write(description);
}

}  // namespace ortane
