#pragma once

#include <gst/gst.h>

#include <optional>

#include "lib/core/media/element_census.h"
#include "lib/core/media/gst_ref.h"

namespace nembra {

// The payload types a connection sends with until an offer names others.
inline constexpr int kDefaultOpusPayload = 111;
inline constexpr int kDefaultTelephoneEventPayload = 101;        // telephone-event/48000
inline constexpr int kDefaultNarrowTelephoneEventPayload = 126;  // telephone-event/8000

// Opus at 48 kHz, as webrtcbin offers and sends it, with telephone events beside it when given.
GstCapsRef codecPreferences(int opusPayload, std::optional<int> telephoneEventPayload);
// RFC 4733 telephone events under `payload`, timed by a clock of `clockRate`.
GstCapsRef telephoneEventCaps(int payload, int clockRate = 48000);
// The raw audio the engine works in: 16-bit mono at 48 kHz.
GstCapsRef rawAudioCaps();
// A capsfilter made to `caps`, or null when its plugin is missing.
GstElement* capsFilter(ElementCensus& census, const GstCapsRef& caps);

}  // namespace nembra
