#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ortane/event_manager/events.h"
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
    bool rejectReinvite(const std::shared_ptr<IncomingRequest>& request,
                        const ReInviteRejection& rejection);
    void sendReinviteAnswer(const std::shared_ptr<IncomingRequest>& request, std::string sdp);
    void processInDialogSdpOffer(const std::shared_ptr<IncomingRequest>& request,
                                 DescriptionDone done);
    // Video the peer offers to a session that is not audio-only: the camera, when there is
    // one, is captured and sent with the answer; without it the offer is answered all the same.
    void sendOfferedVideo(Step next);
    // Gives the offer to the engine, follows its hold and makes the answer.
    void applyInDialogOffer(const std::shared_ptr<IncomingRequest>& request, bool holdIsOffered,
                            DescriptionDone done);
    // Processes the request's offer and hands the local answer to `send`. A failure is logged
    // after `failureLog`; the replies it needs have been sent.
    void answerInDialogOffer(const std::shared_ptr<IncomingRequest>& request,
                             std::string failureLog, std::function<void(std::string sdp)> send);
    void applyRemoteHold(bool holdOffered);

    RTCSession& session_;
};

}  // namespace ortane
