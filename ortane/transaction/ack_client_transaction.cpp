/*
 * Sends an ACK as a one-shot transaction: create() gives it a fresh branch, and send() writes the
 * request's text once, without waiting for anything.
 */
#include "ortane/transaction/ack_client_transaction.h"

#include <utility>

#include "ortane/base/logger.h"
#include "ortane/base/random_tokens.h"
#include "ortane/event_manager/events.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/message/ua_context.h"

namespace ortane {

std::shared_ptr<AckClientTransaction> AckClientTransaction::create(
    TransactionUa& ua, SocketTransport& transport, std::shared_ptr<OutgoingRequest> request,
    std::shared_ptr<EventManager> handlers) {
    return std::shared_ptr<AckClientTransaction>(
        new AckClientTransaction(ua, transport, std::move(request), std::move(handlers),
                                 newInviteBranch(ua.context().random())));
}

void AckClientTransaction::send() {
    // A failed write is reported to the handlers before send() returns, so they must be ready by
    // then; nothing is sent again from here.
    if (!sendText(request().toString())) {
        onTransportError();
    }
}

void AckClientTransaction::onTransportError() {
    logger().d("transport error occurred for transaction " + id());
    emitToHandlers(EventOnTransportError{});
}

}  // namespace ortane
