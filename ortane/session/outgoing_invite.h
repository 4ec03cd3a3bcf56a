#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ortane/session/rtc_session.h"

namespace ortane {

// The calling side of a call: makes the INVITE with the audio-only offer, sends it once the
// local media is attached, and takes every response to it (provisional, early dialogs and
// answers, the 2xx with its answer and ACK, repeated and forked 2xx, failures).
class RTCSession::OutgoingInvite {
public:
    explicit OutgoingInvite(RTCSession& session);

    OutgoingInvite(const OutgoingInvite&) = delete;
    OutgoingInvite& operator=(const OutgoingInvite&) = delete;

    // RTCSession::connect.
    void connect(std::string_view target, const CallOptions& options, InitCallback initCallback);

private:
    void sendInitialRequest(const CallOptions& options, MediaConstraints constraints);
    void sendInviteWithOffer();
    void receiveInviteResponse(const std::shared_ptr<const IncomingResponse>& response);
    void receiveForkedSuccess(const std::shared_ptr<const IncomingResponse>& response);
    void receiveProvisional(const std::shared_ptr<const IncomingResponse>& response);
    void receiveSuccess(const std::shared_ptr<const IncomingResponse>& response);
    void applyAnswerOf2xx(const std::shared_ptr<const IncomingResponse>& response);
    // Acknowledges a 2xx that this side no longer wants and ends its dialog with BYE.
    void acceptAndTerminate(const std::shared_ptr<const IncomingResponse>& response,
                            std::optional<int> statusCode = std::nullopt,
                            std::optional<std::string> reasonPhrase = std::nullopt);

    RTCSession& session_;
};

}  // namespace ortane
