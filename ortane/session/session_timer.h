#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ortane/session/rtc_session.h"

namespace ortane {

// The session timer of a call (RFC 4028, reduced): the interval and the refresher come from the
// peer when it asks for at least 60 s, otherwise this side's default applies and this side
// refreshes. The refresher sends a refresh every half interval; the other side ends the call
// when no refresh came within 1.1 intervals.
class RTCSession::SessionTimer {
public:
    SessionTimer(RTCSession& session, SipMethod refreshMethod);

    SessionTimer(const SessionTimer&) = delete;
    SessionTimer& operator=(const SessionTimer&) = delete;

    const RFC4028Timers& state() const { return sessionTimers_; }
    // Seconds this side asks for in its INVITE.
    int defaultExpires() const { return sessionTimers_.defaultExpires; }

    // This side's interval: `expires` when it is at least the minimum, the fallback otherwise.
    void applySessionTimersExpires(int expires);
    // Takes the interval and refresher of an offer of the peer, writes the Session-Expires of
    // the answer into `extraHeaders`, and (re)starts the timer.
    void handleSessionTimersInIncomingRequest(const IncomingRequest& request,
                                              std::vector<std::string>& extraHeaders);
    // Takes the interval and refresher of the answer to an offer of this side.
    void handleSessionTimersInIncomingResponse(const IncomingResponse& response);
    // The Session-Expires line of a later offer; none before the timer has run.
    std::optional<std::string> sessionExpiresLine() const;
    void stop();

private:
    void runSessionTimer();

    RTCSession& session_;
    RFC4028Timers sessionTimers_;
};

}  // namespace ortane
