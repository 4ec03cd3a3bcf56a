#pragma once

#include <string>
#include <string_view>

namespace ortane {

// Our description with each media section's default candidate in its m= port and c= address:
// a peer without trickle ICE reads the address from there. The default is the RTP candidate
// (component 1, UDP) of highest priority; a section without one, or a rejected section (port 0),
// stays as it is, and so does a text that does not parse. IPv4 comes before IPv6, and a
// link-local IPv6 address last, whatever their priorities: a peer that speaks only IPv4 refuses
// an IPv6 c= line.
std::string withDefaultCandidates(std::string_view sdp);

// A later description of the same ICE session (a section with the mid and the ICE user fragment
// of one in `earlier`) that lists no candidates of its own gets those `earlier` listed: the
// engine does not repeat them in a renegotiation, and a peer without trickle ICE must find them
// in every description, a hold or resume offer too.
std::string withCandidatesOf(std::string_view earlier, std::string_view sdp);

}  // namespace ortane
