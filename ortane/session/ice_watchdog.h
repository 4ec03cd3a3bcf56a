#pragma once

#include <chrono>
#include <optional>

#include "ortane/media/ice_states.h"
#include "ortane/session/rtc_session.h"

namespace ortane {

// Watches the ICE state of a call's peer connection: a disconnection that lasts
// kIceDisconnectTimeoutMs is met with an ICE restart (an offer with new credentials), a
// restart that fails, an ICE failure, checks that connect nothing for kIceCheckingTimeoutMs,
// or a close ends the call.
class RTCSession::IceWatchdog {
public:
    explicit IceWatchdog(RTCSession& session);

    IceWatchdog(const IceWatchdog&) = delete;
    IceWatchdog& operator=(const IceWatchdog&) = delete;

    void onIceConnectionState(IceConnectionState state);
    // A remote description was applied: checks that begin now are timed from here.
    void onRemoteDescription();
    bool isAttemptingIceRestart() const { return isAttemptingIceRestart_; }
    bool disconnectTimerRunning() const { return iceDisconnectTimer_ != 0; }
    void stop();

private:
    void onIceDisconnectTimer();
    void startCheckingTimer();
    void onIceCheckingTimer();
    void fail();
    void iceRestart();
    void iceRestartFallback();

    RTCSession& session_;
    TimerId iceDisconnectTimer_ = 0;
    TimerId iceCheckingTimer_ = 0;
    std::optional<std::chrono::milliseconds> remoteDescriptionAt_;
    bool isAttemptingIceRestart_ = false;
};

}  // namespace ortane
