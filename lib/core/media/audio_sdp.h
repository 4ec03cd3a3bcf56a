#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ortane/sdp/media_direction.h"

namespace nembra {

// The direction attribute of an SDP media section.
using MediaDirection = ortane::sdp::MediaDirection;
using ortane::sdp::toString;

// Every function here reads `sdp` with the stack's SDP parser. Text the parser refuses (no v=
// line first, a line that is not <letter>=<value>, an m= or c= line without its fields) has no
// audio section to read or rewrite: its direction is sendrecv, it maps no payload type, and the
// rewriting functions give it back unchanged.

// The direction of the first audio section: its own attribute, else the session-level one, else
// sendrecv.
MediaDirection audioDirection(std::string_view sdp);

// `sdp` with every audio section carrying `direction` and no session-level direction left.
// Line ends become CRLF.
std::string withAudioDirection(std::string_view sdp, MediaDirection direction);

// What an answer says to an offer of `offered` from a side that could send and receive.
MediaDirection answerDirectionFor(MediaDirection offered);

// Whether media may flow from us to the peer, and from the peer to us, given the directions of
// our description and of the peer's.
bool mayFlowToPeer(MediaDirection local, MediaDirection remote);
bool mayFlowFromPeer(MediaDirection local, MediaDirection remote);

// The payload type that the first audio section maps to `encodingName`/`clockRate` in an
// "a=rtpmap:" line (names compared without regard to case), or none.
std::optional<int> audioPayloadType(std::string_view sdp, std::string_view encodingName,
                                    int clockRate);

// `sdp` whose first audio section also offers RFC 4733 telephone-event/`clockRate` as
// `payloadType` (digits 0-15), its mapping placed after the section's last codec line. Line ends
// become CRLF. Unchanged when the section already maps telephone-event at that rate or has no
// room: there is no audio section, `payloadType` is outside 0..127, or the section already uses
// it.
std::string withTelephoneEvent(std::string_view sdp, int payloadType, int clockRate = 48000);

// `sdp` whose "a=fmtp:" lines of the first audio section's Opus payload type no longer carry
// the stereo hints ("stereo", "sprop-stereo"; RFC 7587 §7.1); a line left empty goes. They only say
// what the peer prefers to receive and sends: webrtcbin, sending mono, takes them for a codec it
// cannot send and answers recvonly. We decode stereo and send mono whatever they say. Other lines
// are left as they are. Unchanged when no audio section maps opus/48000.
std::string withoutStereoHints(std::string_view sdp);

}  // namespace nembra
