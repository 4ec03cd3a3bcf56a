#pragma once

#include <memory>

#include "ortane/message/server_transaction.h"
#include "ortane/transaction/transaction_base.h"

namespace ortane {

class IncomingMessage;
class IncomingRequest;

// The part the two server kinds share: the request they answer, the response they last passed to
// the transport (re-sent when the request is retransmitted), and a transport error that ends them
// once.
class ServerTransactionBase : public TransactionBase, public ServerTransaction {
public:
    const IncomingRequest& request() const override { return *request_; }
    const IncomingRequest* servedRequest() const override { return request_.get(); }
    const std::shared_ptr<IncomingRequest>& incomingRequest() const { return request_; }
    // An empty message until a response has been recorded.
    const IncomingMessage& last_response() const { return *lastResponse_; }
    bool transportError() const { return transportError_; }

    // Sends the last response again; the outcome is not looked at.
    void retransmitLastResponse();

protected:
    ServerTransactionBase(TransactionUa& ua, SocketTransport& transport,
                          std::shared_ptr<IncomingRequest> request);

    // Attaches the transaction to its request and registers it with the user agent.
    void attach();

    void recordResponse(std::shared_ptr<IncomingMessage> response) {
        lastResponse_ = std::move(response);
    }
    bool sendLastResponse();

    // True the first time: a transport error ends a server transaction only once.
    bool markTransportError();

private:
    std::shared_ptr<IncomingRequest> request_;
    std::shared_ptr<IncomingMessage> lastResponse_;
    bool transportError_ = false;
};

}  // namespace ortane
