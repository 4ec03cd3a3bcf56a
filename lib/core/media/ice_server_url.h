#pragma once

#include <string>

#include "ortane/media/rtc_configuration.h"

namespace nembra {

// One ICE server URL of the configuration in webrtcbin's form: "stun:host:port" becomes
// "stun://host:port", "turn:host:port?transport=udp" becomes "turn://user:password@host:port
// ?transport=udp" with the credentials percent-encoded. Empty for a scheme webrtcbin cannot use.
std::string webrtcBinIceUrl(const std::string& url, const ortane::IceServer& server);

}  // namespace nembra
