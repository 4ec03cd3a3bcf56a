#pragma once

#include <functional>
#include <memory>

namespace ortane {

class IncomingMessage;
class IncomingRequest;

enum class ServerTransactionKind { invite, nonInvite };

// What the message layer needs of a server transaction: the request it serves and the way a
// reply reaches the wire. The INVITE and non-INVITE server transactions implement it.
class ServerTransaction {
public:
    using Callback = std::function<void()>;

    virtual ~ServerTransaction() = default;

    virtual ServerTransactionKind kind() const = 0;
    virtual const IncomingRequest& request() const = 0;

    // Sends `response` (a reply's wire text in `data`) as the transaction's state allows;
    // `on_success` and `on_failure` report whether the transport took a final or 2xx response.
    virtual void receiveResponse(int status_code, std::shared_ptr<IncomingMessage> response,
                                 Callback on_success = {}, Callback on_failure = {}) = 0;
};

}  // namespace ortane
