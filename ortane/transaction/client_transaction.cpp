/*
 * Builds the common start of a client transaction and relays its events to the sender's handlers.
 */
#include "ortane/transaction/client_transaction.h"

#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/message/outgoing_request.h"
#include "ortane/message/ua_context.h"
#include "ortane/transport/socket_transport.h"

namespace ortane {

ClientTransaction::ClientTransaction(TransactionUa& ua, SocketTransport& transport,
                                     std::shared_ptr<OutgoingRequest> request,
                                     std::shared_ptr<EventManager> handlers, std::string branch)
    : TransactionBase(ua, transport, std::move(branch)),
      request_(std::move(request)),
      eventHandlers_(std::move(handlers)) {
    // The INVITE and non-INVITE create() methods register a transaction only after construction,
    // so a throw here leaves nothing registered.
    if (!request_) {
        throw TypeError("client transaction: no request");
    }
    // `branch` has been moved into the base by now, so the Via takes it from id().
    request_->setHeader("via", "SIP/2.0/" + transport.socket().via_transport() + " " +
                                   ua.context().viaHost() + ";branch=" + id());
}

void ClientTransaction::emitToHandlers(const EventType& event) const {
    if (eventHandlers_) {
        eventHandlers_->emit(event);
    }
}

}  // namespace ortane
