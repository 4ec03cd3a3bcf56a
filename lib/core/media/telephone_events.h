#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembra {

// RFC 4733 telephone events beside Opus: which formats we offer and answer, and which one the
// DTMF sender uses toward a peer. Browsers and our own phones take them at Opus's 48 kHz clock;
// most SIP peers and gateways only at 8 kHz.
struct TelephoneEventFormat {
    int payloadType = 0;
    int clockRate = 0;

    bool operator==(const TelephoneEventFormat&) const = default;
};

inline constexpr int kWideTelephoneEventRate = 48000;
inline constexpr int kNarrowTelephoneEventRate = 8000;

// What our offers carry, in our order of preference.
std::vector<TelephoneEventFormat> offeredTelephoneEvents();

// The telephone-event formats at 48 or 8 kHz that the first audio section of `sdp` lists (an
// rtpmap whose payload type is also on the m= line), the 48 kHz one first.
std::vector<TelephoneEventFormat> telephoneEventsOf(std::string_view sdp);

// The format the DTMF sender uses toward a peer whose offer or answer is `peerSdp`: the one at
// Opus's clock when the peer takes it, else the 8 kHz one; none when the peer takes neither
// (tones then go by SIP INFO).
std::optional<TelephoneEventFormat> telephoneEventToSend(std::string_view peerSdp);

// `sdp` whose first audio section also carries each of `formats` it lacks (see
// withTelephoneEvent). An answer carries those of the offer, under the offer's payload types.
std::string withTelephoneEvents(std::string_view sdp,
                                const std::vector<TelephoneEventFormat>& formats);

}  // namespace nembra
