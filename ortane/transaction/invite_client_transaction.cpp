/*
 * Drives an INVITE from sending to its end as a state machine fed by responses, timers and
 * transport errors. Handlers may react at once to what they are told, so the state is changed
 * before a response is passed on. The ACK for a failure and the CANCEL are derived from the stored
 * INVITE and sent directly, without a transaction. create() registers the transaction, and the
 * caller starts it with send().
 */
#include "ortane/transaction/invite_client_transaction.h"

#include <utility>

#include "ortane/base/logger.h"
#include "ortane/base/random_tokens.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/ua_context.h"
#include "ortane/transport/socket_transport.h"

namespace ortane {

std::shared_ptr<InviteClientTransaction> InviteClientTransaction::create(
    TransactionUa& ua, SocketTransport& transport, std::shared_ptr<OutgoingRequest> request,
    std::shared_ptr<EventManager> handlers) {
    // Taken before the move below empties `request`; null when the request is not an initial
    // INVITE.
    auto* initialInvite = dynamic_cast<InitialOutgoingInviteRequest*>(request.get());
    std::shared_ptr<InviteClientTransaction> transaction(
        new InviteClientTransaction(ua, transport, std::move(request), std::move(handlers)));
    // Attaching needs the finished shared_ptr, so it cannot be done in the constructor.
    if (initialInvite != nullptr) {
        initialInvite->attachTransaction(transaction);
    }
    ua.newTransaction(transaction);
    return transaction;
}

InviteClientTransaction::InviteClientTransaction(TransactionUa& ua, SocketTransport& transport,
                                                 std::shared_ptr<OutgoingRequest> request,
                                                 std::shared_ptr<EventManager> handlers)
    : ClientTransaction(ua, transport, std::move(request), std::move(handlers),
                        newInviteBranch(ua.context().random())) {}

void InviteClientTransaction::send() {
    auto self = shared_from_this();
    setState(TransactionState::CALLING);
    // The timer starts before the send, so that onTransportError() can stop it if the send is
    // refused.
    startTimer(B_, 'B', kTimerB, &InviteClientTransaction::timerB);
    if (!sendText(request().toString())) {
        onTransportError();
    }
}

void InviteClientTransaction::receiveResponse(int statusCode,
                                              std::shared_ptr<const IncomingResponse> response) {
    if (statusCode < 100 || statusCode > 699 || !response) {
        return;
    }
    auto self = shared_from_this();
    // Both flags keep the state on entry: a first 180 still counts as `calling` after setState()
    // has moved on to PROCEEDING, and so is passed on.
    const bool calling = isIn(TransactionState::CALLING);
    const bool proceeding = isIn(TransactionState::PROCEEDING);

    if (statusCode < 200) {
        if (calling) {
            setState(TransactionState::PROCEEDING);
        }
        if (calling || proceeding) {
            passToHandlers(std::move(response));
        }
    } else if (statusCode < 300) {
        if (calling || proceeding) {
            setState(TransactionState::ACCEPTED);
            startTimer(M_, 'M', kTimerM, &InviteClientTransaction::timerM);
        }
        // The state is read afresh here. The first 200 has just set ACCEPTED; a repeated 200 finds
        // it and is passed on without starting M again; a 200 after a 486 finds COMPLETED and is
        // dropped.
        if (isIn(TransactionState::ACCEPTED)) {
            passToHandlers(std::move(response));
        }
    } else if (calling || proceeding) {
        setState(TransactionState::COMPLETED);
        // The ACK goes out before the handlers run, since a handler may send a new INVITE at once,
        // as RequestSender does when it answers a 407.
        sendACK(*response);
        passToHandlers(std::move(response));
    } else if (isIn(TransactionState::COMPLETED)) {
        // A repeated failure response is acknowledged again but not reported a second time.
        sendACK(*response);
    }
}

void InviteClientTransaction::onTransportError() {
    auto self = shared_from_this();
    stopTimer(B_);
    stopTimer(D_);
    stopTimer(M_);
    // In ACCEPTED the sender already has its 2xx, so the error is not reported.
    if (!isIn(TransactionState::ACCEPTED)) {
        logger().d("transport error occurred, deleting transaction " + id());
        emitToHandlers(EventOnTransportError{});
    }
    setState(TransactionState::TERMINATED);
    destroy();
}

void InviteClientTransaction::cancel(const std::optional<std::string>& reason) {
    if (!isIn(TransactionState::PROCEEDING)) {
        return;
    }
    auto cancelRequest = buildRequestForInvite(SipMethod::CANCEL);
    // The CANCEL takes To from the INVITE as sent, whereas sendACK() copies it from the response,
    // including any tag added there.
    if (auto to = request().getHeader("to")) {
        cancelRequest->setHeader("to", *to);
    }
    if (reason) {
        cancelRequest->setHeader("reason", *reason);
    }
    // A CANCEL has no transaction of its own here and is not retried: its outcome shows in the
    // INVITE's final response (487) or in the INVITE's own timers.
    sendText(cancelRequest->toString());
}

void InviteClientTransaction::sendACK(const IncomingResponse& response) {
    auto ack = buildRequestForInvite(SipMethod::ACK);
    if (auto to = response.getHeader("to")) {
        ack->setHeader("to", *to);
    }
    startTimer(D_, 'D', kTimerD, &InviteClientTransaction::timerD);
    sendText(ack->toString());
}

std::unique_ptr<OutgoingRequest> InviteClientTransaction::buildRequestForInvite(
    SipMethod method) const {
    const OutgoingRequest& invite = request();
    OutgoingRequestParams params;
    if (invite.hasHeader("route")) {
        params.route_set = invite.getHeaders("route");
    }
    params.call_id = invite.call_id;
    params.cseq = invite.cseq;
    auto built = std::make_unique<OutgoingRequest>(method, invite.ruri(), ua().context(), params);
    if (auto from = invite.getHeader("from")) {
        built->setHeader("from", *from);
    }
    // The copied Via brings the INVITE's branch, by which the far end matches the ACK or CANCEL to
    // the INVITE.
    if (auto via = invite.getHeader("via")) {
        built->setHeader("via", *via);
    }
    return built;
}

void InviteClientTransaction::passToHandlers(std::shared_ptr<const IncomingResponse> response) {
    EventOnReceiveResponse event;
    event.response = std::move(response);
    emitToHandlers(event);
}

void InviteClientTransaction::timerB() {
    // A response does not stop B: after a 180 at 5 s it still fires at 32 s, finds PROCEEDING and
    // does nothing.
    if (!isIn(TransactionState::CALLING)) {
        return;
    }
    setState(TransactionState::TERMINATED);
    destroy();
    emitToHandlers(EventOnRequestTimeout{});
}

void InviteClientTransaction::timerD() {
    stopTimer(B_);
    setState(TransactionState::TERMINATED);
    destroy();
}

void InviteClientTransaction::timerM() {
    if (!isIn(TransactionState::ACCEPTED)) {
        return;
    }
    stopTimer(B_);
    setState(TransactionState::TERMINATED);
    destroy();
}

}  // namespace ortane
