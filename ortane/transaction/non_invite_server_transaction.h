#pragma once

#include <memory>
#include <string_view>

#include "ortane/transaction/server_transaction_base.h"

namespace ortane {

// Answers one request other than INVITE, ACK and CANCEL: TRYING when created, PROCEEDING once a
// 100 is sent, COMPLETED on a final response, TERMINATED after timer J or a transport error.
class NonInviteServerTransaction final : public ServerTransactionBase {
public:
    static constexpr std::string_view kTypeName = "NonInviteServerTransaction";
    static constexpr std::int64_t kTimerJ = 0;

    // Takes the request's Via branch as its id, attaches itself to the request and registers
    // with the user agent.
    static std::shared_ptr<NonInviteServerTransaction> create(
        TransactionUa& ua, SocketTransport& transport, std::shared_ptr<IncomingRequest> request);

    std::string_view typeName() const override { return kTypeName; }
    ServerTransactionKind kind() const override { return ServerTransactionKind::nonInvite; }

    void receiveResponse(int status_code, std::shared_ptr<IncomingMessage> response,
                         Callback on_success = {}, Callback on_failure = {}) override;
    void onTransportError() override;

private:
    using ServerTransactionBase::ServerTransactionBase;

    void sendAndReport(const Callback& onSuccess, const Callback& onFailure);
    void timerJ();

    TimerId J_ = kNoTimer;
};

}  // namespace ortane
