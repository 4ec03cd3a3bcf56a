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
        for (std::string_view value : description.session.attributes(name)) {
            values.emplace_back(value);
        }
        if (values.empty()) {
            continue;
        }
        for (sdp::MediaSection& section : description.media) {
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
        if (mid && !mid->empty()) {
            continue;
        }
        section.removeAttributes("mid");
        section.addAttribute("mid", localMid(local, i).value_or(std::to_string(i)));
    }
}

}  // namespace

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
