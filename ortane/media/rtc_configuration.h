#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ortane {

// The STUN server the user agent's settings name unless the deployment gives another.
inline constexpr std::string_view kDefaultStunServerUrl = "stun:stun.l.google.com:19302";

// One entry of the configuration's ICE server list: "stun:host:port", "turn:host:port?..." or
// "turns:..." URLs, with the TURN credentials.
struct IceServer {
    std::vector<std::string> urls;
    std::string username;
    std::string credential;
};

// What a peer connection is made from.
struct RtcConfiguration {
    std::vector<IceServer> iceServers;
    std::string iceTransportPolicy = "all";  // "all" or "relay"
    std::string sdpSemantics = "unified-plan";
    int iceCandidatePoolSize = 0;
};

// Options of createOffer and createAnswer, taken from the session's constraints maps.
struct OfferAnswerOptions {
    bool iceRestart = false;           // "mandatory" "IceRestart"
    bool offerToReceiveAudio = true;   // "mandatory" "OfferToReceiveAudio"
    bool offerToReceiveVideo = false;  // "mandatory" "OfferToReceiveVideo"
};

}  // namespace ortane
