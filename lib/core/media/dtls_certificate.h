#pragma once

#include <string>
#include <string_view>

#include "ortane/media/media_result.h"

namespace nembra {

// A self-signed ECDSA P-256 certificate and its private key, both PEM, for DTLS-SRTP. A P-256 key
// takes well under a millisecond to make, where the RSA key GStreamer makes by default takes a
// few hundred; its handshakes are cheaper too. Peers check the certificate against the
// fingerprint in the SDP, not against a CA.
ortane::MediaResult<std::string> makeDtlsCertificatePem();

// The SHA-256 fingerprint of the first certificate in `pem` as SDP writes it (upper-case hex
// pairs joined by colons), or "" when `pem` holds no readable certificate.
std::string dtlsFingerprint(std::string_view pem);

}  // namespace nembra
