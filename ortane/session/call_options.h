#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ortane/media/rtc_configuration.h"

namespace ortane {

class EventManager;
class MediaStream;

// What a video capture asks of the camera.
struct VideoConstraints {
    std::string minWidth = "640";
    std::string minHeight = "480";
    std::string minFrameRate = "30";
    std::string facingMode = "user";
};

// What the session captures: audio always, video only when constraints are given.
struct MediaConstraints {
    bool audio = true;
    std::optional<VideoConstraints> video;
};

// The application's own data of a call, kept by its session.
struct CallData {
    // The voice service's attempt number: only the session of the pending attempt is adopted.
    std::optional<std::int64_t> appAttempt;
    std::optional<bool> video;
    // Called each time the session has answered a re-INVITE of the peer.
    std::function<void()> callback;
};

// Everything a call session is placed or answered with.
struct CallOptions {
    bool audioOnly = false;
    // Its handlers are adopted by the session.
    std::shared_ptr<EventManager> eventHandlers;
    // Complete header lines added to the INVITE or its answer.
    std::vector<std::string> extraHeaders;
    RtcConfiguration pcConfig;
    std::string tcpCandidatePolicy = "enabled";
    MediaConstraints mediaConstraints;
    OfferAnswerOptions rtcOfferConstraints;
    OfferAnswerOptions rtcAnswerConstraints;
    bool dtlsSrtpKeyAgreement = true;
    int sessionTimersExpires = 120;  // seconds
    // A stream captured beforehand; none lets the session capture its own.
    std::shared_ptr<MediaStream> mediaStream;
    CallData data;

    // Outgoing calls only.
    // An anonymous caller identity (RFC 3323): From "Anonymous" <sip:anonymous@anonymous.invalid>.
    bool anonymous = false;
    std::string to_display_name;
    // Default: the stack makes one.
    std::optional<std::string> call_id;
    // A SIP URI for the From header instead of the account's, with its display name.
    std::optional<std::string> from_uri;
    std::optional<std::string> from_display_name;
};

// A change the caller makes to the facade's options before the call is placed: what it sets
// replaces the facade's value, everything else stays.
using CallOptionsEdit = std::function<void(CallOptions&)>;

}  // namespace ortane
