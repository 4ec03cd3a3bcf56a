/*
 * Sends a single non-INVITE request and tells the sender what comes of it: provisional responses,
 * then a final response, a timeout or a transport error. Timer F covers the whole wait, since a
 * provisional response neither stops nor restarts it. The state is changed before the handlers are
 * told, so a handler that reacts at once finds the transaction already moved on.
 */
#include "ortane/transaction/non_invite_client_transaction.h"

#include <utility>

#include "ortane/base/logger.h"
#include "ortane/base/random_tokens.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/message/ua_context.h"

namespace ortane {

std::shared_ptr<NonInviteClientTransaction> NonInviteClientTransaction::create(
    TransactionUa& ua, SocketTransport& transport, std::shared_ptr<OutgoingRequest> request,
    std::shared_ptr<EventManager> handlers) {
    std::shared_ptr<NonInviteClientTransaction> transaction(
        new NonInviteClientTransaction(ua, transport, std::move(request), std::move(handlers)));
    ua.newTransaction(transaction);
    return transaction;
}

NonInviteClientTransaction::NonInviteClientTransaction(TransactionUa& ua,
                                                       SocketTransport& transport,
                                                       std::shared_ptr<OutgoingRequest> request,
                                                       std::shared_ptr<EventManager> handlers)
    : ClientTransaction(ua, transport, std::move(request), std::move(handlers),
                        newBranch(ua.context().random())) {}

void NonInviteClientTransaction::send() {
    auto self = shared_from_this();
    setState(TransactionState::TRYING);
    // F runs before the send is tried; if the transport refuses, onTransportError() stops it
    // again.
    startTimer(F_, 'F', kTimerF, &NonInviteClientTransaction::timerF);
    if (!sendText(request().toString())) {
        onTransportError();
    }
}

void NonInviteClientTransaction::receiveResponse(int statusCode,
                                                 std::shared_ptr<const IncomingResponse> response) {
    // Once a final response has been taken, the state is COMPLETED or TERMINATED, so repeats of it
    // end here.
    if (!isIn(TransactionState::TRYING) && !isIn(TransactionState::PROCEEDING)) {
        return;
    }
    auto self = shared_from_this();
    if (statusCode < 200) {
        setState(TransactionState::PROCEEDING);
        EventOnReceiveResponse event;
        event.response = std::move(response);
        emitToHandlers(event);
        return;
    }
    setState(TransactionState::COMPLETED);
    // timerF() does not check the state, so F left running would report a timeout for a request
    // that was answered.
    stopTimer(F_);
    // A 408 from the far end reaches the sender as the same event as an expired timer F, without
    // the response itself.
    if (statusCode == 408) {
        emitToHandlers(EventOnRequestTimeout{});
    } else {
        EventOnReceiveResponse event;
        event.response = std::move(response);
        emitToHandlers(event);
    }
    // A handler may have ended the transaction meanwhile (a transport error while it ran).
    if (isIn(TransactionState::COMPLETED)) {
        startTimer(K_, 'K', kTimerK, &NonInviteClientTransaction::timerK);
    }
}

void NonInviteClientTransaction::onTransportError() {
    // The handlers are told after destroy(), so this reference keeps the object alive until then.
    auto self = shared_from_this();
    logger().d("transport error occurred, deleting transaction " + id());
    stopTimer(F_);
    stopTimer(K_);
    setState(TransactionState::TERMINATED);
    destroy();
    emitToHandlers(EventOnTransportError{});
}

void NonInviteClientTransaction::timerF() {
    setState(TransactionState::TERMINATED);
    destroy();
    emitToHandlers(EventOnRequestTimeout{});
}

// Reports nothing, because the outcome was passed on when the final response arrived.
void NonInviteClientTransaction::timerK() {
    setState(TransactionState::TERMINATED);
    destroy();
}

}  // namespace ortane
