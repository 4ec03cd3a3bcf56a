#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ortane/session/rtc_session.h"

namespace ortane {

// The called side of a call: takes the INVITE and rings, gives up when nobody answers or the
// INVITE expires, answers with the local answer (or offer, for an INVITE without one), repeats
// the 200 until the ACK and ends the call when no ACK comes.
class RTCSession::IncomingInvite {
public:
    explicit IncomingInvite(RTCSession& session);

    IncomingInvite(const IncomingInvite&) = delete;
    IncomingInvite& operator=(const IncomingInvite&) = delete;

    // RTCSession::init_incoming and RTCSession::answer.
    void init_incoming(const std::shared_ptr<IncomingRequest>& invite, InitCallback initCallback);
    void answer(const CallOptions& options);

    // The 200 to `invite` is repeated until the ACK, and the call ends without one.
    void setInvite2xxTimer(const std::shared_ptr<IncomingRequest>& invite, std::string sdp,
                           std::int64_t intervalMs = kInvite2xxFirstIntervalMs);
    void setACKTimer();
    void receiveAck(const std::shared_ptr<IncomingRequest>& request);
    // The wait for the ACK is over (a BYE came first).
    void stopAckWait();
    void stop();

private:
    void answerWithConnection(const CallOptions& options, MediaConstraints constraints);
    void answerWithStream(const CallOptions& options, std::vector<std::string> extraHeaders,
                          std::shared_ptr<MediaStream> stream);
    void answerWithRemoteOffer(std::vector<std::string> extraHeaders);
    void sendAnswer200(std::vector<std::string> extraHeaders, const std::string& sdp);
    void failAnswer(std::string_view error);

    RTCSession& session_;
    TimerId ackTimer_ = 0;
    TimerId invite2xxTimer_ = 0;
    TimerId expiresTimer_ = 0;
    TimerId userNoAnswerTimer_ = 0;
};

}  // namespace ortane
