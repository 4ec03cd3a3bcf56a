/*
 * Reads which telephone-event formats a session description lists, picks one for a peer, and adds
 * formats to a description. The offered list and the parsed list both put 48 kHz before 8 kHz, and
 * the choice for a peer depends on that order because it simply takes the front entry.
 */
#include "lib/core/media/telephone_events.h"

#include <algorithm>

#include "lib/core/media/audio_sdp.h"
#include "lib/core/media/rtp_caps.h"
#include "ortane/sdp/sdp_text.h"

namespace nembra {

namespace {

constexpr std::string_view kTelephoneEvent = "telephone-event";

}  // namespace

std::vector<TelephoneEventFormat> offeredTelephoneEvents() {
    return {{kDefaultTelephoneEventPayload, kWideTelephoneEventRate},
            {kDefaultNarrowTelephoneEventPayload, kNarrowTelephoneEventRate}};
}

// A description that fails to parse, or has no audio section, gives an empty list, just as one
// without these events does.
std::vector<TelephoneEventFormat> telephoneEventsOf(std::string_view sdp) {
    auto parsed = ortane::sdp::parse(sdp);
    if (!parsed.ok()) {
        return {};
    }
    const auto& media = parsed.value().media;
    const auto audio = std::ranges::find_if(
        media, [](const ortane::sdp::MediaSection& section) { return section.type() == "audio"; });
    if (audio == media.end()) {
        return {};
    }
    const auto formats = audio->formats();
    std::vector<TelephoneEventFormat> found;
    for (const int rate : {kWideTelephoneEventRate, kNarrowTelephoneEventRate}) {
        const auto payload = audio->payloadTypeFor(kTelephoneEvent, rate);
        // The m= line's formats are texts, so the payload number is compared in its text form.
        if (payload && std::ranges::find(formats, std::to_string(*payload)) != formats.end()) {
            found.push_back({*payload, rate});
        }
    }
    return found;
}

std::optional<TelephoneEventFormat> telephoneEventToSend(std::string_view peerSdp) {
    const auto accepted = telephoneEventsOf(peerSdp);
    if (accepted.empty()) {
        return std::nullopt;
    }
    return accepted.front();
}

std::string withTelephoneEvents(std::string_view sdp,
                                const std::vector<TelephoneEventFormat>& formats) {
    std::string result(sdp);
    // Each pass works on the previous result, so a format is added to a description that already
    // carries the earlier ones.
    for (const auto& format : formats) {
        result = withTelephoneEvent(result, format.payloadType, format.clockRate);
    }
    return result;
}

}  // namespace nembra
