#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ortane/api/sip_ua_helper_listener.h"
#include "ortane/base/enums.h"
#include "ortane/session/call_options.h"
#include "ortane/session/dtmf.h"
#include "ortane/session/rtc_session_options.h"

namespace ortane {

class Logger;
class PeerConnection;
class RTCSession;
class UaSession;

// The facade's handle on one call session: the same object for every notification of that
// session, from CALL_INITIATION to ENDED or FAILED. The voice service may keep it longer.
class Call {
public:
    // `logger` is the stack's, which outlives the call's session.
    Call(std::string id, std::shared_ptr<UaSession> session, Logger& logger);

    const std::string& id() const { return id_; }
    const std::shared_ptr<UaSession>& session() const { return session_; }
    // The call session behind the call; null for a session of another kind.
    std::shared_ptr<RTCSession> rtcSession() const;
    Direction direction() const;
    // Null before the session has made its connection and once it has closed it.
    PeerConnection* peerConnection() const;

    // The user part of the remote party's URI, "" when there is none.
    std::string remote_identity() const;
    // The remote party's display name, "" when there is none.
    std::string remote_display_name() const;
    // Whether the INVITE that opened the call offers video.
    bool remote_has_video() const;

    // Answers a ringing incoming call.
    void answer(const CallOptions& options);
    // Stops the call's media tracks, with a debug line for each stream and track, and ends the
    // session, unless the call has ended already.
    void hangup(const TerminateOptions& options = {});
    void mute();
    void unmute();
    // Sends DTMF tones on the call; the session checks its state and the tones.
    void sendDTMF(std::string_view tones, DtmfOptions options = {});

    // The last state delivered for this call.
    CallStateEnum state = CallStateEnum::CALL_INITIATION;

private:
    std::string id_;
    std::shared_ptr<UaSession> session_;
    Logger& logger_;
};

}  // namespace ortane
