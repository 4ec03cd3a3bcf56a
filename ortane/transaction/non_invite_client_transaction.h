#pragma once

#include <memory>
#include <string_view>

#include "ortane/transaction/client_transaction.h"

namespace ortane {

class IncomingResponse;

// Sends one request other than INVITE and ACK and reports its outcome to the request's sender:
// TRYING on send, PROCEEDING on 1xx, COMPLETED on a final response, TERMINATED after timer K,
// timer F (no final response within 32 s) or a transport error.
class NonInviteClientTransaction final : public ClientTransaction {
public:
    static constexpr std::string_view kTypeName = "NonInviteClientTransaction";
    static constexpr std::int64_t kTimerF = 32000;
    static constexpr std::int64_t kTimerK = 0;

    // Makes the branch, sets the Via and registers the transaction with the user agent.
    static std::shared_ptr<NonInviteClientTransaction> create(
        TransactionUa& ua, SocketTransport& transport, std::shared_ptr<OutgoingRequest> request,
        std::shared_ptr<EventManager> handlers);

    std::string_view typeName() const override { return kTypeName; }

    void send() override;
    void receiveResponse(int statusCode, std::shared_ptr<const IncomingResponse> response);
    void onTransportError() override;

private:
    NonInviteClientTransaction(TransactionUa& ua, SocketTransport& transport,
                               std::shared_ptr<OutgoingRequest> request,
                               std::shared_ptr<EventManager> handlers);

    void timerF();
    void timerK();

    TimerId F_ = kNoTimer;
    TimerId K_ = kNoTimer;
};

}  // namespace ortane
