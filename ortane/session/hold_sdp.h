#pragma once

#include <optional>
#include <string_view>

#include "ortane/sdp/description.h"
#include "ortane/sdp/sdp_text.h"

namespace ortane {

// Who holds the call: this side, the other side, or both.
struct HoldState {
    bool local = false;
    bool remote = false;
};

// The direction a media section of a local offer takes while the call is held:
//   held locally:  sendonly, unless it would not receive anyway (recvonly, inactive: inactive);
//   held by both:  inactive;
//   held remotely: recvonly, unless it would not send anyway (sendonly stays, inactive stays,
//                  recvonly becomes inactive).
// Not held, the direction is unchanged (a missing one is sendrecv).
sdp::MediaDirection heldDirection(std::optional<sdp::MediaDirection> direction, HoldState hold);

// A local offer with the hold directions written into its audio and video sections (other
// sections keep theirs). Not held, the text is given back unchanged; held, a text that does not
// parse gives the parse error, since the hold could not be written.
sdp::EditResult mangleOffer(std::string_view sdp, HoldState hold);

// Whether a remote offer puts the call on hold: at least one active section (port not 0; audio
// and video, or audio only on an audio-only call), each of them sendonly or inactive, a section
// without its own direction taking the session's, else sendrecv. Connection addresses are not
// looked at.
bool holdOffered(const sdp::Description& offer, bool audio_only);

}  // namespace ortane
