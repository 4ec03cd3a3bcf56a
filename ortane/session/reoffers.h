#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ortane/session/rtc_session.h"

namespace ortane {

// The offers this side makes inside the confirmed dialog, one at a time: hold and resume,
// renegotiation and session refreshes, by re-INVITE or UPDATE. A refused offer returns the
// engine to the agreed session; one refused with 491 (glare) is tried again after the wait of
// RFC 3261 section 14.1, at most kMaxGlareRetries times.
class RTCSession::Reoffers {
public:
    explicit Reoffers(RTCSession& session);

    Reoffers(const Reoffers&) = delete;
    Reoffers& operator=(const Reoffers&) = delete;

    bool hold(ReofferDone done);
    bool unhold(ReofferDone done);
    bool renegotiate(RenegotiateOptions options);

    // Whether a new offer may start: no local description being made, a dialog, and no other
    // INVITE or UPDATE transaction in progress.
    bool isReadyToReOffer() const;
    void sendReinvite(std::shared_ptr<Reoffer> reoffer);
    void sendUpdate(std::shared_ptr<Reoffer> reoffer);

private:
    // Whether a renegotiation asks to bring up local video.
    static bool videoRequested(const RenegotiateOptions& options);
    // Captures the camera, sends its video with the connection and then re-offers by INVITE.
    void sendVideoUpgradeReinvite(std::shared_ptr<Reoffer> reoffer, MediaConstraints media);
    // A camera that could not be captured ends the call (480 "User Denied Media Access").
    void failVideoCapture(const std::shared_ptr<Reoffer>& reoffer, const std::string& error);
    bool setHoldAndReoffer(bool hold, ReofferDone done);
    void sendOffer(const std::shared_ptr<Reoffer>& reoffer);
    void sendOfferRequest(const std::shared_ptr<Reoffer>& reoffer, std::optional<std::string> sdp);
    void receiveReofferResponse(const std::shared_ptr<Reoffer>& reoffer,
                                const std::shared_ptr<const IncomingResponse>& response);
    void refuseReoffer(const std::shared_ptr<Reoffer>& reoffer,
                       const std::shared_ptr<const IncomingResponse>& response);
    void retryAfterGlare(const std::shared_ptr<Reoffer>& reoffer,
                         std::shared_ptr<const IncomingResponse> response);
    void restoreEngineAfterRefusedOffer(Step next);
    void finishReoffer(const std::shared_ptr<Reoffer>& reoffer, ReofferOutcome outcome);
    std::vector<std::string> reofferHeaders(const Reoffer& reoffer) const;

    RTCSession& session_;
};

}  // namespace ortane
