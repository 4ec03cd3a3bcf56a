// The requests of the peer that reach a call session, from its dialogs and from the user agent,
// each handed to the part of the session that takes it.
#include "ortane/base/logger.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/incoming_message.h"
#include "ortane/session/in_dialog_features.h"
#include "ortane/session/incoming_invite.h"
#include "ortane/session/peer_offers.h"
#include "ortane/session/rtc_session.h"

namespace ortane {

namespace {

ReplyOptions wrongStatus() {
    ReplyOptions options;
    options.reason_phrase = "Wrong Status";
    return options;
}

}  // namespace

void RTCSession::receiveRequest(const std::shared_ptr<IncomingRequest>& request) {
    if (deferredBye_ && !deferredBye_->sent) {
        // The call has ended; only the ACK that lets the BYE leave matters now.
        if (request->method == SipMethod::ACK) {
            sendDeferredBye();
        }
        return;
    }
    receiveInSession(request);
}

// --- requests inside the session

void RTCSession::receiveInSession(const std::shared_ptr<IncomingRequest>& request) {
    logger_.d("receiveRequest()");
    const bool established = state_ == RtcSessionState::confirmed;
    switch (request->method.value_or(SipMethod::GET)) {
        case SipMethod::CANCEL:
            if (state_ == RtcSessionState::waitingForAnswer ||
                state_ == RtcSessionState::answered) {
                state_ = RtcSessionState::canceled;
                incomingInvite_->reply(487);
                failed(Originator::remote, request, 487, "Canceled", request->reason_phrase);
            }
            return;
        case SipMethod::ACK:
            if (state_ == RtcSessionState::waitingForAck) {
                incoming_->receiveAck(request);
            }
            return;
        case SipMethod::BYE:
            // RFC 3261 section 15.1.2: a BYE may come before the ACK of our 2xx.
            if (established || state_ == RtcSessionState::waitingForAck) {
                receiveBye(request);
            } else {
                request->reply(403, wrongStatus());
            }
            return;
        case SipMethod::INVITE:
            if (!established) {
                request->reply(403, wrongStatus());
            } else if (request->hasHeader("Replaces")) {
                // Replacing a dialog of this call is a transfer, which this session does not
                // take part in.
                request->reply(501);
            } else {
                peerOffers_->receiveReinvite(request);
            }
            return;
        case SipMethod::INFO:
            if (established || state_ == RtcSessionState::provisionalResponse ||
                state_ == RtcSessionState::waitingForAnswer ||
                state_ == RtcSessionState::answered || state_ == RtcSessionState::waitingForAck) {
                receiveInfo(request);
            } else {
                request->reply(403, wrongStatus());
            }
            return;
        case SipMethod::UPDATE:
            if (established) {
                peerOffers_->receiveUpdate(request);
            } else {
                request->reply(403, wrongStatus());
            }
            return;
        case SipMethod::REFER:
        case SipMethod::NOTIFY:
            if (!established) {
                request->reply(403, wrongStatus());
            } else if (request->method == SipMethod::REFER) {
                features_->receiveRefer(request);
            } else {
                features_->receiveNotify(request);
            }
            return;
        default:
            request->reply(501);
            return;
    }
}

void RTCSession::receiveBye(const std::shared_ptr<IncomingRequest>& request) {
    incoming_->stopAckWait();
    request->reply(200);
    afterCallStat([this, request] {
        ended(Originator::remote, request, ErrorCause{200, "Terminated", "BYE Received"});
    });
}

void RTCSession::receiveInfo(const std::shared_ptr<IncomingRequest>& request) {
    features_->receiveInfo(request);
}

}  // namespace ortane
