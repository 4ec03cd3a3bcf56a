#pragma once

#include <memory>
#include <string>

#include "ortane/transaction/transaction_base.h"

namespace ortane {

class OutgoingRequest;

// The part the three client kinds share: the request they send, its Via with their own branch,
// and the EventManager of the request's sender, to which they report.
class ClientTransaction : public TransactionBase {
public:
    const OutgoingRequest& request() const { return *request_; }

    // Starts the transaction. A send the transport refuses becomes a transport error at once.
    virtual void send() = 0;

protected:
    // Sets the request's Via to "SIP/2.0/<socket's via transport> <via host>;branch=<branch>",
    // replacing any it had. `handlers` may be null: the transaction then reports to no one.
    ClientTransaction(TransactionUa& ua, SocketTransport& transport,
                      std::shared_ptr<OutgoingRequest> request,
                      std::shared_ptr<EventManager> handlers, std::string branch);

    OutgoingRequest& mutableRequest() const { return *request_; }
    void emitToHandlers(const EventType& event) const;

private:
    std::shared_ptr<OutgoingRequest> request_;
    std::shared_ptr<EventManager> eventHandlers_;
};

}  // namespace ortane
