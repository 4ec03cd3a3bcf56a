#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nembra {

// `sdp` with every "a=fingerprint:" line, at session or media level, naming `sha256` (upper-case
// hex pairs joined by colons) as the SHA-256 fingerprint of our DTLS certificate. GStreamer
// 1.22's webrtcbin hashes every base64 line of the PEM it was given, the private key's included,
// so for a certificate of our own the line it writes names no certificate at all, and a peer that
// checks it (browsers, baresip) refuses the handshake. Other lines and their ends stay as they are.
std::string withFingerprint(std::string_view sdp, std::string_view sha256);

// The SHA-256 fingerprints `sdp` names ("a=fingerprint:sha-256 <value>", the hash's name in any
// letter case), at session or media level, in order.
std::vector<std::string> sha256Fingerprints(std::string_view sdp);

}  // namespace nembra
