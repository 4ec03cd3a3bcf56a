#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ortane/session/rtc_session.h"

namespace ortane {

// The offers of the peer inside the confirmed dialog: a re-INVITE (its offer reaches the engine
// only once the application has accepted it; one without an offer is answered with this side's
// offer) and an UPDATE, with the hold it may carry.
class RTCSession::PeerOffers {
public:
    explicit PeerOffers(RTCSession& session);

    PeerOffers(const PeerOffers&) = delete;
    PeerOffers& operator=(const PeerOffers&) = delete;

    void receiveReinvite(const std::shared_ptr<IncomingRequest>& request);
    void receiveUpdate(const std::shared_ptr<IncomingRequest>& request);

private:
    void acceptReinvite(const std::shared_ptr<IncomingRequest>& request);
    void rejectReinvite(const std::shared_ptr<IncomingRequest>& request, int statusCode);
    void sendReinviteAnswer(const std::shared_ptr<IncomingRequest>& request, std::string sdp);
    void processInDialogSdpOffer(const std::shared_ptr<IncomingRequest>& request,
                                 DescriptionDone done);
    // Processes the request's offer and hands the local answer to `send`. A failure is logged
    // after `failureLog`; the replies it needs have been sent.
    void answerInDialogOffer(const std::shared_ptr<IncomingRequest>& request,
                             std::string failureLog, std::function<void(std::string sdp)> send);
    void applyRemoteHold(bool holdOffered);

    RTCSession& session_;
};

}  // namespace ortane
