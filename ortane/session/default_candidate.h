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

}  // namespace ortane
