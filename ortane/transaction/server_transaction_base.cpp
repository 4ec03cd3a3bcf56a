/*
 * Ties a server transaction to the request it answers and keeps the last response so that it can
 * be sent repeatedly. The request's branch becomes the transaction's id. attach() has to wait
 * until a shared_ptr owns the object, because shared_from_this() throws before then.
 */
#include "ortane/transaction/server_transaction_base.h"

#include <utility>

#include "ortane/base/exceptions.h"
#include "ortane/message/incoming_message.h"
#include "ortane/message/ua_context.h"

namespace ortane {

namespace {

// Runs while the base class is initialized, before the constructor moves `request` into request_.
// A null request therefore throws here, and one without a branch gives an empty id.
std::string branchOf(const std::shared_ptr<IncomingRequest>& request) {
    if (!request) {
        throw TypeError("server transaction: no request");
    }
    return request->via_branch.value_or("");
}

}  // namespace

ServerTransactionBase::ServerTransactionBase(TransactionUa& ua, SocketTransport& transport,
                                             std::shared_ptr<IncomingRequest> request)
    : TransactionBase(ua, transport, branchOf(request)),
      request_(std::move(request)),
      lastResponse_(std::make_shared<IncomingMessage>(ua.context().logger())) {}

void ServerTransactionBase::attach() {
    auto self = std::static_pointer_cast<ServerTransactionBase>(shared_from_this());
    request_->setServerTransaction(std::static_pointer_cast<ServerTransaction>(self));
    ua().newTransaction(self);
}

void ServerTransactionBase::retransmitLastResponse() {
    sendLastResponse();
}

bool ServerTransactionBase::sendLastResponse() {
    return sendText(lastResponse_->data);
}

bool ServerTransactionBase::markTransportError() {
    if (transportError_) {
        return false;
    }
    transportError_ = true;
    return true;
}

}  // namespace ortane
